#pragma once
// Questions on the terminal: the label goes to standard error, answers come from standard input
// one line at a time (successive prompts take successive lines).

#include <string>
#include <string_view>

namespace skorra {

// Writes label to standard error and reads one line; returns it trimmed. Throws Error("EOF")
// when input ends before any character arrives.
std::string prompt(std::string_view label);
// Reads a line without echo on a terminal (returned untrimmed); otherwise as prompt().
std::string promptSecret(std::string_view label);
// prompt(), counting a failed read as an empty answer.
std::string promptOrEmpty(std::string_view label);

}  // namespace skorra
