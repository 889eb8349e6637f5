// Help and usage text: the description, then the use lines, aliases, subcommands, flags and a
// closing hint.

#include <algorithm>

#include "cli/command.hpp"
#include "cli/flag_value.hpp"
#include "cli/parser.hpp"
#include "text/text.hpp"

namespace skorra::cli {

// Builds help and usage as plain strings from static methods. The Command print methods below just
// write the result.
class HelpWriter {
 public:
  static std::string help(const Command& cmd) {
    std::string out;
    // The long description wins when present. Trailing whitespace is trimmed so that exactly one
    // blank line separates it from the usage block.
    const std::string& desc = cmd.longDesc.empty() ? cmd.shortDesc : cmd.longDesc;
    std::string trimmed = trimRight(desc);
    if (!trimmed.empty()) out += trimmed + "\n\n";
    // A command that neither runs nor has children prints only its description.
    if (Parser::runnable(cmd) || !cmd.children_.empty()) out += usage(cmd);
    return out;
  }

  static std::string usage(const Command& cmd) {
    std::string out = "Usage:";
    // This one test drives the "[command]" line, the command list and the closing hint, so the
    // three appear together or not at all.
    const bool listsCommands = Parser::hasAvailableSubCommands(cmd);
    if (Parser::runnable(cmd)) out += "\n  " + useLine(cmd);
    if (listsCommands) out += "\n  " + cmd.commandPath() + " [command]";
    if (!cmd.aliases.empty()) {
      std::vector<std::string> names{cmd.name()};
      names.insert(names.end(), cmd.aliases.begin(), cmd.aliases.end());
      out += "\n\nAliases:\n  " + join(names, ", ");
    }
    if (listsCommands) {
      out += "\n\nAvailable Commands:";
      std::vector<const Command*> listed;
      // Columns are at least 11 wide and widen to the longest listed name, counted in characters
      // rather than bytes.
      size_t width = 11;
      for (const Command* c : Parser::sortedChildren(cmd))
        if (Parser::isAvailable(*c) || c->isHelpCommand_) {
          listed.push_back(c);
          width = std::max(width, runeCount(c->name()));
        }
      for (const Command* c : listed) out += "\n  " + pad(c->name(), width) + " " + c->shortDesc;
    }
    if (auto own = visible(Parser::ownFlags(cmd)); !own.empty())
      out += "\n\nFlags:\n" + trimRight(flagUsages(own));
    if (auto inherited = visible(Parser::inheritedFlags(cmd)); !inherited.empty())
      out += "\n\nGlobal Flags:\n" + trimRight(flagUsages(inherited));
    if (hasHelpTopics(cmd)) {
      out += "\n\nAdditional help topics:";
      // Topics are shown by full command path, so the width is measured on paths rather than
      // names.
      size_t width = 11;
      for (const auto& c : cmd.children_)
        if (isHelpTopic(*c)) width = std::max(width, runeCount(c->commandPath()));
      for (const Command* c : Parser::sortedChildren(cmd))
        if (isHelpTopic(*c)) out += "\n  " + pad(c->commandPath(), width) + " " + c->shortDesc;
    }
    if (listsCommands)
      out += "\n\nUse \"" + cmd.commandPath() +
             " [command] --help\" for more information about a command.";
    out += "\n";
    return out;
  }

 private:
  static std::string useLine(const Command& cmd) {
    // Flags from ancestors count too, so a command with no flags of its own still gets "[flags]"
    // if any inherited flag is visible.
    std::string line = cmd.parent_ ? cmd.parent_->commandPath() + " " + cmd.use : cmd.use;
    const FlagSet flags = Parser::flagsOf(cmd);
    const auto& all = flags.all();
    bool anyFlag = std::any_of(all.begin(), all.end(), [](const Flag* f) { return !f->hidden; });
    if (anyFlag && line.find("[flags]") == std::string::npos) line += " [flags]";
    return line;
  }

  // A command that only carries text: not runnable, not hidden, and no runnable subcommands.
  static bool isHelpTopic(const Command& cmd) {
    if (Parser::runnable(cmd) || cmd.hidden) return false;
    return std::all_of(cmd.children_.begin(), cmd.children_.end(),
                       [](const CommandPtr& c) { return isHelpTopic(*c); });
  }

  static bool hasHelpTopics(const Command& cmd) {
    return std::any_of(cmd.children_.begin(), cmd.children_.end(),
                       [](const CommandPtr& c) { return isHelpTopic(*c); });
  }

  // Takes the list by value and filters the copy.
  static std::vector<Flag*> visible(std::vector<Flag*> flags) {
    std::erase_if(flags, [](const Flag* f) { return f->hidden; });
    return flags;
  }

  // One line per flag: names and type word, then the help text aligned in a second column, with
  // the default when it is not the type's zero value. A word in back quotes in the help text
  // names the value instead of the type word.
  static std::string flagUsages(const std::vector<Flag*>& flags) {
    struct Line {
      std::string names;
      std::string usage;
    };
    std::vector<Line> lines;
    size_t width = 0;
    for (const Flag* f : flags) {
      Line line;
      // Lines without a shorthand are indented to where the long name would sit after "-s, ".
      line.names = f->shorthand ? std::string("  -") + f->shorthand + ", --" + f->name
                                : "      --" + f->name;
      std::string varname = flagTypeName(f->type);
      line.usage = f->usage;
      // Only the first back-quoted pair is used. "listen on `port`" shows "--listen port" with the
      // usage "listen on port".
      if (size_t open = line.usage.find('`'); open != std::string::npos) {
        if (size_t close = line.usage.find('`', open + 1); close != std::string::npos) {
          varname = line.usage.substr(open + 1, close - open - 1);
          line.usage = line.usage.substr(0, open) + varname + line.usage.substr(close + 1);
        }
      }
      // A boolean without back quotes has an empty varname, so nothing is appended.
      if (!varname.empty()) line.names += " " + varname;
      width = std::max(width, line.names.size());
      if (!defaultIsZero(*f)) {
        // String defaults are quoted and other defaults appear as written, e.g. (default "web") or
        // (default 3).
        line.usage += f->type == FlagType::String ? " (default " + quote(f->defaultText) + ")"
                                                  : " (default " + f->defaultText + ")";
      }
      lines.push_back(std::move(line));
    }
    std::string out;
    // The help column starts 3 spaces past the widest names, and continuation lines of a
    // multi-line usage are indented to that column.
    const std::string continuation = "\n" + std::string(width + 3, ' ');
    for (const Line& line : lines) {
      out += line.names + std::string(width - line.names.size() + 3, ' ');
      out += join(split(line.usage, "\n"), continuation) + "\n";
    }
    return out;
  }

  // Names already at or beyond the width are returned unpadded.
  static std::string pad(const std::string& s, size_t width) {
    size_t n = runeCount(s);
    return n >= width ? s : s + std::string(width - n, ' ');
  }

  static std::string trimRight(const std::string& s) {
    size_t end = s.find_last_not_of(" \t\n\r\v\f");
    return end == std::string::npos ? std::string() : s.substr(0, end + 1);
  }
};

void Command::printHelp(std::ostream& out) const {
  out << HelpWriter::help(*this);
}

void Command::printUsage(std::ostream& out) const {
  out << HelpWriter::usage(*this);
}

}  // namespace skorra::cli
