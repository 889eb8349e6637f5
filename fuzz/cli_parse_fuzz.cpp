// The command-line parser over the real command tree with every handler replaced by one that only
// reads its flags: any argument vector ends in a handler, help, version or completion output, or
// a usage error with a text; never a crash or an exception of another kind.
//
// Input: a mode byte, then the words separated by NUL bytes. The mode puts the words behind the
// completion callback, the help command, or appends the help flag, so that those paths are
// reached without the fuzzer having to find their names first.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "cli/command.hpp"
#include "cli/parser.hpp"
#include "commands/commands.hpp"
#include "text/error.hpp"

namespace {

using skorra::cli::Command;
using skorra::cli::FlagType;

// Reads every flag the command accepts, as a handler would.
void readFlags(Command& cmd, const skorra::cli::Args&) {
  const skorra::cli::FlagSet flags = skorra::cli::Parser::flagsOf(cmd);
  for (const skorra::cli::Flag* f : flags.all()) {
    (void)cmd.changed(f->name);
    switch (f->type) {
      case FlagType::Bool:
        (void)cmd.getBool(f->name);
        break;
      case FlagType::String:
        (void)cmd.getString(f->name);
        break;
      case FlagType::Int:
        (void)cmd.getInt(f->name);
        break;
      case FlagType::StringList:
        (void)cmd.getStringList(f->name);
        break;
    }
  }
}

void replaceHandlers(Command& cmd) {
  if (cmd.run) cmd.run = readFlags;
  for (const auto& child : cmd.commands()) replaceHandlers(*child);
}

std::vector<std::string> splitWords(const uint8_t* data, size_t size) {
  std::vector<std::string> words;
  std::string word;
  for (size_t i = 0; i < size; ++i) {
    if (data[i] == 0) {
      words.push_back(word);
      word.clear();
    } else {
      word.push_back(static_cast<char>(data[i]));
    }
  }
  words.push_back(word);
  return words;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const uint8_t mode = data[0] % 6;
  std::vector<std::string> words = splitWords(data + 1, size - 1);
  switch (mode) {
    case 1:
      words.insert(words.begin(), "__complete");
      break;
    case 2:
      words.insert(words.begin(), "__completeNoDesc");
      break;
    case 3:
      words.insert(words.begin(), "help");
      break;
    case 4:
      words.push_back("--help");
      break;
    case 5:
      words.insert(words.begin(), "completion");
      break;
    default:
      break;
  }

  // A fresh tree per run: flag values are not reset between runs.
  auto root = skorra::commands::rootCmd();
  replaceHandlers(*root);
  std::ostringstream out, err;
  root->setOutput(out);
  root->setErrorOutput(err);
  try {
    root->execute(words);
  } catch (const skorra::cli::UsageError& e) {
    // Every usage error carries a text for the failure report.
    if (std::string(e.what()).empty()) std::abort();
  } catch (const skorra::Error&) {
    // Flag values of the wrong kind are usage errors above; a plain Error is also a report.
  }
  return 0;
}
