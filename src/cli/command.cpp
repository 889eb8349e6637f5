/*
 * Implements the command tree: each Command owns its children, which point back to it, and owns
 * its local and persistent flags. Output streams are read through the root by every descendant,
 * falling back to standard output and error. Flag lookup climbs from a command through its
 * parents, seeing its own local flags but only the persistent flags of ancestors. The typed
 * getters and changed() throw logic_error when the name is missing, and the getters also do so on
 * a type mismatch. leaf() builds a command with a handler and an optional argument rule.
 */
#include "cli/command.hpp"

#include <iostream>
#include <stdexcept>

#include "cli/flag_value.hpp"
#include "cli/parser.hpp"
#include "text/text.hpp"

namespace skorra::cli {

Command::Command(std::string use, std::string shortDesc)
    : use(std::move(use)), shortDesc(std::move(shortDesc)) {}

// The name is the text of use before the first space, so "logs [SERVICE]" gives "logs"; a use
// without a space is the name as a whole.
std::string Command::name() const {
  size_t space = use.find(' ');
  return space == std::string::npos ? use : use.substr(0, space);
}

// Joins the names from the root down with single spaces, so a child "b" of "a" gives "a b".
std::string Command::commandPath() const {
  if (parent_) return parent_->commandPath() + " " + name();
  return name();
}

Command& Command::root() {
  return parent_ ? parent_->root() : *this;
}
const Command& Command::root() const {
  return parent_ ? parent_->root() : *this;
}

// Only the root's stream is consulted, so every command in a tree writes to the same place.
std::ostream& Command::out() const {
  const Command& r = root();
  return r.out_ ? *r.out_ : std::cout;
}

std::ostream& Command::err() const {
  const Command& r = root();
  return r.err_ ? *r.err_ : std::cerr;
}

// The back-pointer is set before ownership moves into children_; the returned reference stays
// valid as the vector grows, since the object lives behind its unique_ptr.
Command& Command::add(CommandPtr child) {
  if (!child || child.get() == this) throw std::logic_error("a command cannot be its own child");
  child->parent_ = this;
  children_.push_back(std::move(child));
  return *children_.back();
}

void Command::add(std::vector<CommandPtr> children) {
  for (auto& child : children) add(std::move(child));
}

// Children are tried in the order they were added, each by name and then by its aliases, so with
// duplicates the earliest child wins.
Command* Command::findChild(const std::string& word) const {
  for (const auto& child : children_) {
    if (child->name() == word) return child.get();
    for (const auto& alias : child->aliases)
      if (alias == word) return child.get();
  }
  return nullptr;
}

// Duplicates are checked across both of this command's flag sets, whichever set receives the flag,
// but not against ancestors. A shorthand of zero means none and is never compared.
Flag& Command::addFlag(std::vector<std::unique_ptr<Flag>>& set, const std::string& name,
                       char shorthand, FlagType type, const std::string& usage) {
  if (name.empty()) throw std::logic_error("a flag needs a name");
  for (const auto* own : {&localFlags_, &persistentFlags_})
    for (const auto& f : *own) {
      if (f->name == name)
        throw std::logic_error(this->name() + " already has a flag named " + name);
      if (shorthand && f->shorthand == shorthand)
        throw std::logic_error(this->name() + " already has a flag -" + shorthand);
    }
  auto flag = std::make_unique<Flag>();
  flag->name = name;
  flag->shorthand = shorthand;
  flag->type = type;
  flag->usage = usage;
  set.push_back(std::move(flag));
  return *set.back();
}

namespace {

Flag& withBool(Flag& f, bool def) {
  f.boolValue = def;
  f.defaultText = def ? "true" : "false";
  return f;
}

Flag& withString(Flag& f, const std::string& def) {
  f.stringValue = def;
  f.defaultText = def;
  return f;
}

}  // namespace

Flag& Command::boolFlag(const std::string& name, char shorthand, bool def,
                        const std::string& usage) {
  return withBool(addFlag(localFlags_, name, shorthand, FlagType::Bool, usage), def);
}

Flag& Command::stringFlag(const std::string& name, char shorthand, const std::string& def,
                          const std::string& usage) {
  return withString(addFlag(localFlags_, name, shorthand, FlagType::String, usage), def);
}

Flag& Command::intFlag(const std::string& name, char shorthand, int64_t def,
                       const std::string& usage) {
  Flag& f = addFlag(localFlags_, name, shorthand, FlagType::Int, usage);
  f.intValue = def;
  f.defaultText = std::to_string(def);
  return f;
}

Flag& Command::stringListFlag(const std::string& name, char shorthand,
                              const std::vector<std::string>& def, const std::string& usage) {
  Flag& f = addFlag(localFlags_, name, shorthand, FlagType::StringList, usage);
  f.listValue = def;
  // The defaults shown in help are the list written as one CSV record inside brackets.
  f.defaultText = "[" + writeCsvRecord(def) + "]";
  return f;
}

Flag& Command::persistentBoolFlag(const std::string& name, char shorthand, bool def,
                                  const std::string& usage) {
  return withBool(addFlag(persistentFlags_, name, shorthand, FlagType::Bool, usage), def);
}

Flag& Command::persistentStringFlag(const std::string& name, char shorthand, const std::string& def,
                                    const std::string& usage) {
  return withString(addFlag(persistentFlags_, name, shorthand, FlagType::String, usage), def);
}

// Searches local flags before persistent ones and marks the first flag with that name; a name on
// no flag of this command throws.
void Command::markRequired(const std::string& flagName) {
  for (const auto* own : {&localFlags_, &persistentFlags_})
    for (const auto& f : *own)
      if (f->name == flagName) {
        f->required = true;
        return;
      }
  throw std::logic_error(name() + " has no flag named " + flagName);
}

// Only this command's local flags are searched, then the persistent flags of it and each ancestor
// in turn, so the nearest persistent flag with the name wins.
const Flag* Command::lookupFlag(const std::string& name) const {
  for (const Command* c = this; c; c = c->parent_) {
    if (c == this)
      for (const auto& f : localFlags_)
        if (f->name == name) return f.get();
    for (const auto& f : c->persistentFlags_)
      if (f->name == name) return f.get();
  }
  return nullptr;
}

namespace {

// Two kinds of misuse are told apart: an unknown name and a flag of another type both throw
// logic_error, with different messages.
const Flag& typed(const Command& cmd, const std::string& name, FlagType type) {
  const Flag* f = cmd.lookupFlag(name);
  if (!f) throw std::logic_error(cmd.commandPath() + " has no flag named " + name);
  if (f->type != type) throw std::logic_error("flag " + name + " has another type");
  return *f;
}

}  // namespace

bool Command::getBool(const std::string& name) const {
  return typed(*this, name, FlagType::Bool).boolValue;
}

const std::string& Command::getString(const std::string& name) const {
  return typed(*this, name, FlagType::String).stringValue;
}

int64_t Command::getInt(const std::string& name) const {
  return typed(*this, name, FlagType::Int).intValue;
}

const std::vector<std::string>& Command::getStringList(const std::string& name) const {
  return typed(*this, name, FlagType::StringList).listValue;
}

// Unlike the getters, this accepts a flag of any type.
bool Command::changed(const std::string& name) const {
  const Flag* f = lookupFlag(name);
  if (!f) throw std::logic_error(commandPath() + " has no flag named " + name);
  return f->changed;
}

CommandPtr leaf(std::string use, std::string shortDesc, Handler run, std::optional<ArgRule> args) {
  auto cmd = std::make_unique<Command>(std::move(use), std::move(shortDesc));
  cmd->run = std::move(run);
  cmd->args = std::move(args);
  return cmd;
}

}  // namespace skorra::cli
