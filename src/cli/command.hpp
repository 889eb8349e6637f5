#pragma once
// The command-line parser: nested commands with aliases, argument rules, typed flags (local and
// persistent), required flags, generated help, the version flag and shell completion.
//
// Usage errors are thrown as cli::UsageError with the exact texts users see; the parser prints
// nothing on its own except help, version and completion output (on standard output).

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "text/error.hpp"

namespace skorra::cli {

class Command;
using CommandPtr = std::unique_ptr<Command>;
using Args = std::vector<std::string>;
// A handler receives its command (to read flags) and the positional arguments; it reports a
// failure by throwing.
using Handler = std::function<void(Command&, const Args&)>;
// An argument rule throws UsageError when the positional arguments do not fit.
using ArgRule = std::function<void(const Command&, const Args&)>;

class UsageError : public Error {
 public:
  using Error::Error;
};

ArgRule exactArgs(int n);     // "accepts %d arg(s), received %d"
ArgRule maximumNArgs(int n);  // "accepts at most %d arg(s), received %d"
ArgRule minimumNArgs(int n);  // "requires at least %d arg(s), only received %d"
ArgRule arbitraryArgs();
// No positional arguments at all; a stray word is reported as an unknown command.
ArgRule noArgs();

enum class FlagType { Bool, String, Int, StringList };

struct Flag {
  std::string name;
  char shorthand = 0;  // 0: no short form
  FlagType type = FlagType::Bool;
  std::string usage;
  bool required = false;
  bool hidden = false;
  bool changed = false;  // set on the command line

  // Current values (the default until the command line sets one).
  bool boolValue = false;
  std::string stringValue;
  int64_t intValue = 0;
  std::vector<std::string> listValue;

  // The default as help shows it.
  std::string defaultText;

  // Optional bindings written whenever the flag is set (as with a variable bound to a flag).
  bool* boundBool = nullptr;
  std::string* boundString = nullptr;
  int64_t* boundInt = nullptr;
  std::vector<std::string>* boundList = nullptr;
};

class Command {
 public:
  explicit Command(std::string use, std::string shortDesc = {});
  Command(const Command&) = delete;
  Command& operator=(const Command&) = delete;

  std::string use;        // first word is the name
  std::string shortDesc;  // one line for lists and help
  std::string longDesc;   // shown by help instead of shortDesc when not empty
  std::vector<std::string> aliases;
  std::optional<ArgRule> args;  // none: any arguments (the root treats a stray word as unknown)
  Handler run;                  // none: the command prints its help
  std::vector<std::string> validArgs;  // words offered by shell completion
  bool hidden = false;
  std::string version;  // root only: enables the "version" flag

  // Root settings for failures. By default execute() prints nothing and only throws, which is
  // what the frame wants; turned off, it also prints "Error: <text>" (and, after a failure of a
  // found command, that command's usage) on the error stream before throwing.
  bool silenceErrors = true;
  bool silenceUsage = true;

  // Where help, version and completion output (and, unless silenced, error reports) go; set on the
  // root, standard output and standard error by default.
  void setOutput(std::ostream& out) { out_ = &out; }
  void setErrorOutput(std::ostream& err) { err_ = &err; }
  std::ostream& out() const;
  std::ostream& err() const;

  std::string name() const;
  std::string commandPath() const;
  Command* parent() const { return parent_; }
  const std::vector<CommandPtr>& commands() const { return children_; }

  Command& add(CommandPtr child);
  void add(std::vector<CommandPtr> children);

  // Flags local to this command. The returned Flag can be marked required or hidden.
  Flag& boolFlag(const std::string& name, char shorthand, bool def, const std::string& usage);
  Flag& stringFlag(const std::string& name, char shorthand, const std::string& def,
                   const std::string& usage);
  Flag& intFlag(const std::string& name, char shorthand, int64_t def, const std::string& usage);
  // Comma-separated values (quoted fields allowed); repeated flags gather in order.
  Flag& stringListFlag(const std::string& name, char shorthand, const std::vector<std::string>& def,
                       const std::string& usage);

  // Flags that this command's subcommands inherit.
  Flag& persistentBoolFlag(const std::string& name, char shorthand, bool def,
                           const std::string& usage);
  Flag& persistentStringFlag(const std::string& name, char shorthand, const std::string& def,
                             const std::string& usage);

  void markRequired(const std::string& flagName);

  // Values after parsing: the command's own flags first, then those inherited from ancestors.
  // Asking for a flag that does not exist is a programming error (std::logic_error).
  bool getBool(const std::string& name) const;
  const std::string& getString(const std::string& name) const;
  int64_t getInt(const std::string& name) const;
  const std::vector<std::string>& getStringList(const std::string& name) const;
  // Whether the flag was given on the command line.
  bool changed(const std::string& name) const;
  const Flag* lookupFlag(const std::string& name) const;

  // Runs the tree this command belongs to, from its root, with the process's arguments (without
  // the program name): finds the command, parses its flags, checks the argument rule and required
  // flags, then runs the handler or prints help, the version or a completion script. Usage errors
  // are thrown as UsageError; a handler's exception passes through unchanged. Flag values are not
  // reset between runs: each run is meant for a freshly built tree.
  void execute(const Args& args);

  // Help text of this command as the "help" flag prints it.
  void printHelp(std::ostream& out) const;
  // The usage part of the help alone (without the description).
  void printUsage(std::ostream& out) const;

 private:
  friend class Parser;
  friend class HelpWriter;
  friend class Completer;

  Command& root();
  const Command& root() const;
  Command* findChild(const std::string& word) const;
  Flag& addFlag(std::vector<std::unique_ptr<Flag>>& set, const std::string& name, char shorthand,
                FlagType type, const std::string& usage);
  // Adds the help and version flags and the help and completion commands, once.
  void prepare();
  void dispatch(const Args& args);

  Command* parent_ = nullptr;
  std::vector<CommandPtr> children_;
  std::vector<std::unique_ptr<Flag>> localFlags_;
  std::vector<std::unique_ptr<Flag>> persistentFlags_;
  std::ostream* out_ = nullptr;
  std::ostream* err_ = nullptr;
  // The completion callback receives its words untouched.
  bool rawArgs_ = false;
  // The "help" command that prepare() added: listed in help, but not a suggestion.
  bool isHelpCommand_ = false;
};

// A command with a handler and, when given, an argument rule: the shape of most commands.
CommandPtr leaf(std::string use, std::string shortDesc, Handler run,
                std::optional<ArgRule> args = std::nullopt);

}  // namespace skorra::cli
