/*
 * Builds the "completion" command with one subcommand per shell, the hidden callback command that
 * the generated scripts run, and the routine that computes candidates. The callback splits its
 * words into a context and a last, partial word. complete() resolves the context to a command with
 * Parser::find, scans the words left after the command path for flags and "--", and then offers
 * flag names, subcommands or valid arguments, or nothing when a flag value is expected. Output is
 * one candidate per line, then ":<directive>". A context that does not resolve yields only the
 * error directive.
 */
#include "cli/completion.hpp"

#include <set>

#include "cli/parser.hpp"
#include "text/text.hpp"

namespace skorra::cli {
namespace {

// Pairs a shell's name with its script generator and its loading instructions; each entry becomes
// one subcommand of "completion", in array order.
struct Shell {
  const char* name;
  std::string (*script)(const std::string&, bool);
  const char* loading;  // how to load the script; "PROG" stands for the program's name
};

const Shell kShells[] = {
    {"bash", bashCompletionScript,
     "It needs bash 4 or later. To load completions in the current shell:\n\n"
     "\tsource <(PROG completion bash)\n\n"
     "To load them in every new shell, add that line to ~/.bashrc."},
    {"zsh", zshCompletionScript,
     "Completion must be enabled in zsh (autoload -U compinit; compinit). To load completions in "
     "the current shell:\n\n"
     "\tsource <(PROG completion zsh)\n\n"
     "To load them in every new shell, save the script as _PROG in a directory of $fpath:\n\n"
     "\tPROG completion zsh > \"${fpath[1]}/_PROG\""},
    {"fish", fishCompletionScript,
     "To load completions in the current shell:\n\n"
     "\tPROG completion fish | source\n\n"
     "To load them in every new shell:\n\n"
     "\tPROG completion fish > ~/.config/fish/completions/PROG.fish"},
    {"powershell", powershellCompletionScript,
     "To load completions in the current session:\n\n"
     "\tPROG completion powershell | Out-String | Invoke-Expression\n\n"
     "To load them in every new session, add that line to your PowerShell profile."},
};

// The search resumes after the inserted text, so a replacement that contains `from` is not scanned
// again: replacing "PROG" with "myPROG" in "PROG PROG" gives "myPROG myPROG" and stops.
std::string replaceAll(std::string s, const std::string& from, const std::string& to) {
  for (size_t pos = s.find(from); pos != std::string::npos; pos = s.find(from, pos + to.size()))
    s.replace(pos, from.size(), to);
  return s;
}

// What the words after the command path say about the word being completed.
struct WordScan {
  Args positional;
  std::set<std::string> seenFlags;
  bool afterDashDash = false;
  bool awaitingValue = false;  // the last word is a flag that takes the next word as its value
};

// Mirrors the flag syntax just far enough to learn which flags already appear and whether the last
// word still needs its value. A single "-" or any word not starting with '-' counts as positional,
// and so does everything after "--".
WordScan scanWords(const FlagSet& flags, const Args& words) {
  WordScan scan;
  for (size_t i = 0; i < words.size(); ++i) {
    const std::string& s = words[i];
    if (scan.afterDashDash || s.size() < 2 || s[0] != '-') {
      scan.positional.push_back(s);
      continue;
    }
    if (s == "--") {
      scan.afterDashDash = true;
      continue;
    }
    // Skips the next word as this flag's value; with no next word, the word being completed is
    // that value.
    auto takeValue = [&] {
      if (i + 1 < words.size())
        ++i;
      else
        scan.awaitingValue = true;
    };
    if (s[1] == '-') {
      size_t eq = s.find('=');
      // For "--out=x", eq is 5 and the name is substr(2, 3), "out"; without "=", the rest of the
      // word is the name.
      std::string name = s.substr(2, eq == std::string::npos ? std::string::npos : eq - 2);
      const Flag* f = flags.byName(name);
      // Unknown long flags are ignored and consume no following word.
      if (!f) continue;
      scan.seenFlags.insert(f->name);
      // A value given after "=" needs no next word, and a bool flag never takes one.
      if (eq == std::string::npos && f->type != FlagType::Bool) takeValue();
      continue;
    }
    // In a cluster such as "-vo", a bool shorthand lets the scan go on to the next letter. A flag
    // that takes a value ends the cluster: it takes the next word only when it is the last letter,
    // otherwise the rest of the word is its value. An unknown letter also ends the scan.
    for (size_t j = 1; j < s.size(); ++j) {
      const Flag* f = flags.byShorthand(s[j]);
      if (!f) break;
      scan.seenFlags.insert(f->name);
      if (f->type == FlagType::Bool) continue;
      if (j + 1 == s.size()) takeValue();
      break;
    }
  }
  return scan;
}

// The tab separates word from description, as every script splits on it.
std::string candidate(const std::string& word, const std::string& description) {
  return description.empty() ? word : word + "\t" + description;
}

}  // namespace

// The program name is taken from the root when this command is built. Each shell subcommand takes
// no arguments and writes its script, with descriptions unless "--no-descriptions" is given, to
// its output stream.
CommandPtr Completer::completionCommand(const Command& root) {
  const std::string program = root.name();
  auto cmd = std::make_unique<Command>("completion", "Generate a shell completion script");
  cmd->longDesc = "Generate the script that completes " + program +
                  " commands, flags and arguments in the given shell.\n"
                  "See the help of each shell's subcommand for how to load it.";
  for (const Shell& shell : kShells) {
    auto sub = std::make_unique<Command>(
        shell.name, std::string("Generate the completion script for ") + shell.name);
    sub->longDesc = "Generate the " + std::string(shell.name) + " completion script for " +
                    program + ".\n\n" + replaceAll(shell.loading, "PROG", program);
    sub->args = noArgs();
    sub->boolFlag("no-descriptions", 0, false, "disable completion descriptions");
    auto script = shell.script;
    sub->run = [script, program](Command& self, const Args&) {
      self.out() << script(program, !self.getBool("no-descriptions"));
    };
    cmd->add(std::move(sub));
  }
  return cmd;
}

// Hidden so help does not list it. rawArgs_ makes dispatch hand over the words unparsed, so a
// partial such as "--he" reaches complete() instead of being read as a flag.
CommandPtr Completer::callbackCommand(bool descriptions) {
  const char* name = descriptions ? kCallback : kCallbackNoDesc;
  auto cmd = std::make_unique<Command>(std::string(name) + " [command-line]",
                                       "Print the completions of a command line");
  cmd->hidden = true;
  cmd->rawArgs_ = true;
  cmd->run = [descriptions](Command& self, const Args& words) {
    // The last word is the one being completed (the scripts pass an empty word after a blank);
    // with no words at all, the partial is empty and the context is the root.
    Args context = words;
    std::string partial;
    if (!context.empty()) {
      partial = context.back();
      context.pop_back();
    }
    complete(self.root(), context, partial, descriptions, self.out());
  };
  return cmd;
}

void Completer::complete(Command& root, const Args& words, const std::string& partial,
                         bool descriptions, std::ostream& out) {
  // Starts at the root so `found` holds a value before the lookup. An unknown command word in the
  // context makes the output ":1" alone.
  Parser::Found found{&root, {}};
  try {
    found = Parser::find(root, words);
  } catch (const UsageError&) {
    out << ":" << kDirectiveError << "\n";
    return;
  }
  const Command& cmd = *found.command;
  const FlagSet flags = Parser::flagsOf(cmd);
  const WordScan scan = scanWords(flags, found.args);

  std::vector<std::string> candidates;
  int directive = 0;
  // The "help" command is offered even when isAvailable rejects it.
  auto addCommands = [&](const Command& parent) {
    for (const Command* c : Parser::sortedChildren(parent))
      if ((Parser::isAvailable(*c) || c->isHelpCommand_) && startsWith(c->name(), partial))
        candidates.push_back(candidate(c->name(), c->shortDesc));
  };

  // Directive 0 here lets the scripts fall back to file names.
  if (scan.awaitingValue) {
    // A flag value: nothing to offer beyond the shell's own file names.
  } else if (!scan.afterDashDash && startsWith(partial, "-")) {
    // A partial of the form "--name=value" gets no candidates, and the directive stays 0.
    if (!(startsWith(partial, "--") && partial.find('=') != std::string::npos)) {
      auto offer = [&](const std::vector<Flag*>& list) {
        for (const Flag* f : list) {
          // Flags already on the line are not offered again, except string lists, whose repeats
          // gather.
          if (f->hidden || (scan.seenFlags.count(f->name) && f->type != FlagType::StringList))
            continue;
          // One flag can yield both forms: the partial "-" matches both "--out" and "-o".
          if (startsWith("--" + f->name, partial))
            candidates.push_back(candidate("--" + f->name, f->usage));
          std::string shortForm = std::string("-") + f->shorthand;
          if (f->shorthand && startsWith(shortForm, partial))
            candidates.push_back(candidate(shortForm, f->usage));
        }
      };
      // The command's own flags come before the inherited ones.
      offer(Parser::ownFlags(cmd));
      offer(Parser::inheritedFlags(cmd));
      directive = kDirectiveNoFileComp;
    }
  } else if (cmd.isHelpCommand_) {
    // "help" completes the path of the command to explain.
    try {
      // The positional words are resolved from the root, and the children of the command they name
      // are offered. A path that does not resolve gives no candidates, but file names stay off.
      addCommands(*Parser::find(root, scan.positional).command);
    } catch (const UsageError&) {
    }
    directive = kDirectiveNoFileComp;
  } else {
    // Subcommands and valid arguments are offered only for the first positional word.
    if (scan.positional.empty()) {
      addCommands(cmd);
      for (const auto& word : cmd.validArgs)
        if (startsWith(word, partial)) candidates.push_back(word);
    }
    // File names stay off whenever the command declares validArgs, even at later positions.
    if ((scan.positional.empty() && Parser::hasAvailableSubCommands(cmd)) || !cmd.validArgs.empty())
      directive = kDirectiveNoFileComp;
  }

  // With descriptions off, everything from the first tab is dropped. Then anything from the first
  // newline is cut and the result trimmed, so a multi-line description shows only its first line.
  for (std::string c : candidates) {
    if (!descriptions) c = c.substr(0, c.find('\t'));
    c = trimSpace(c.substr(0, c.find('\n')));
    out << c << "\n";
  }
  // The directive line is always written, even when there are no candidates.
  out << ":" << directive << "\n";
}

}  // namespace skorra::cli
