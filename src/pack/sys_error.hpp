#pragma once
// File-system failures as the messages users see: "open dir/file: permission denied".

#include <cerrno>
#include <string>
#include <system_error>

#include "text/error.hpp"

namespace skorra::pack {

[[noreturn]] inline void throwSystemError(const char* operation, const std::string& path,
                                          int err = errno) {
  std::string text = std::generic_category().message(err);
  if (!text.empty() && text[0] >= 'A' && text[0] <= 'Z')
    text[0] = static_cast<char>(text[0] - 'A' + 'a');
  throw Error(std::string(operation) + " " + path + ": " + text);
}

}  // namespace skorra::pack
