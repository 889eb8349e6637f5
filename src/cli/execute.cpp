// Running a command line: default flags and commands, lookup, flag parsing, the help and version
// flags, argument rules, required flags and the handler, in that order.

#include <algorithm>

#include "cli/command.hpp"
#include "cli/completion.hpp"
#include "cli/parser.hpp"
#include "text/text.hpp"

namespace skorra::cli {
namespace {

// A topic as a back-quoted word where possible ("[`foo` `bar`]").
std::string topicList(const Args& args) {
  // Words that are valid UTF-8 with no backquote, DEL or control character other than tab are
  // back-quoted; any other word goes through quote(). For ["foo", "bar"] this gives "[`foo`
  // `bar`]".
  std::vector<std::string> parts;
  for (const auto& a : args) {
    bool plain = validUtf8(a) && std::none_of(a.begin(), a.end(), [](char c) {
                   auto u = static_cast<unsigned char>(c);
                   return c == '`' || (u < 0x20 && c != '\t') || u == 0x7F;
                 });
    parts.push_back(plain ? "`" + a + "`" : quote(a));
  }
  return "[" + join(parts, " ") + "]";
}

// Walks the whole tree. The 'h' and 'v' shorthands are given only when no flag in scope, own or
// inherited, already uses them. The version flag goes only on the root, and only when a version is
// set.
void addDefaultFlags(Command& cmd, Command* root) {
  if (!cmd.lookupFlag("help")) {
    char shorthand = Parser::flagsOf(cmd).byShorthand('h') ? 0 : 'h';
    cmd.boolFlag("help", shorthand, false, "help for " + cmd.name());
  }
  if (root == &cmd && !cmd.version.empty() && !cmd.lookupFlag("version")) {
    char shorthand = Parser::flagsOf(cmd).byShorthand('v') ? 0 : 'v';
    cmd.boolFlag("version", shorthand, false, "version for " + cmd.name());
  }
  for (const auto& child : cmd.commands()) addDefaultFlags(*child, root);
}

}  // namespace

// The help, completion and callback commands are added only to a tree that has subcommands, and
// each is skipped if it already exists. Default flags are added last, so these new commands get a
// help flag too.
void Command::prepare() {
  if (!children_.empty()) {
    if (!findChild("help")) {
      auto help = std::make_unique<Command>("help [command]", "Help about any command");
      help->longDesc = "Show the help of any command.\nType \"" + name() +
                       " help [path to command]\" for the full details of that command.";
      help->isHelpCommand_ = true;
      // An unknown topic prints to the error stream and returns normally, without throwing.
      help->run = [](Command& self, const Args& topic) {
        Command& top = self.root();
        Command* target = nullptr;
        try {
          target = Parser::find(top, topic).command;
        } catch (const UsageError&) {
          self.err() << "Unknown help topic " << topicList(topic) << "\n";
          top.printUsage(self.err());
          return;
        }
        target->printHelp(self.out());
      };
      add(std::move(help));
    }
    if (!findChild("completion")) add(Completer::completionCommand(*this));
    if (!findChild(Completer::kCallback)) add(Completer::callbackCommand(true));
    if (!findChild(Completer::kCallbackNoDesc)) add(Completer::callbackCommand(false));
  }
  addDefaultFlags(*this, this);
}

// On a failed lookup `found` is still the root, so the hint names the root's path. Other failures
// print the found command's usage instead. Either way the exception is rethrown.
void Command::execute(const Args& args) {
  Command& top = root();
  top.prepare();
  Command* found = &top;
  bool lookupFailed = false;
  try {
    Parser::Found f{&top, {}};
    try {
      f = Parser::find(top, args);
    } catch (const UsageError&) {
      lookupFailed = true;
      throw;
    }
    found = f.command;
    found->dispatch(f.args);
  } catch (const std::exception& e) {
    if (!top.silenceErrors) {
      top.err() << "Error: " << e.what() << "\n";
      if (lookupFailed) top.err() << "Run '" << found->commandPath() << " --help' for usage.\n";
    }
    if (!lookupFailed && !top.silenceUsage) {
      found->printUsage(top.err());
      top.err() << "\n";
    }
    throw;
  }
}

// The order matters. Help, then version (root only), are checked before the argument rule, so
// "--help" works even with bad arguments. Without a handler the command prints its help. The
// argument rule runs before the required-flag check. Missing names are sorted, as in: required
// flag(s) "a", "b" not set.
void Command::dispatch(const Args& words) {
  Args positional = words;
  // Raw commands skip flag parsing, so the help and version flags have no effect on them.
  if (!rawArgs_) {
    positional = Parser::parseFlags(*this, words);
    if (const Flag* help = lookupFlag("help");
        help && help->type == FlagType::Bool && help->boolValue) {
      printHelp(out());
      return;
    }
    if (!parent_ && !version.empty()) {
      const Flag* v = lookupFlag("version");
      if (v && v->type == FlagType::Bool && v->boolValue) {
        out() << name() << " version " << version << "\n";
        return;
      }
    }
  }
  if (!run) {
    printHelp(out());
    return;
  }
  if (args) (*args)(*this, positional);

  std::vector<std::string> missing;
  const FlagSet flags = Parser::flagsOf(*this);
  for (const Flag* f : flags.all())
    if (f->required && !f->changed) missing.push_back(f->name);
  if (!missing.empty()) {
    std::sort(missing.begin(), missing.end());
    throw UsageError("required flag(s) \"" + join(missing, "\", \"") + "\" not set");
  }
  run(*this, positional);
}

}  // namespace skorra::cli
