#pragma once
// Failures travel as exceptions carrying the system's own message. Header-only and at the bottom
// of the house, so that every library (the parser included) can throw them.

#include <exception>
#include <string>
#include <utility>

namespace skorra {

// A failure with a message for people. `cause` keeps a wrapped failure (the "%w" of a message
// such as "cannot reach %s: %w") so that the frame can still find an ApiError inside.
class Error : public std::exception {
 public:
  explicit Error(std::string message, std::exception_ptr cause = nullptr)
      : message_(std::move(message)), cause_(std::move(cause)) {}

  const char* what() const noexcept override { return message_.c_str(); }
  const std::string& text() const noexcept { return message_; }
  const std::exception_ptr& cause() const noexcept { return cause_; }

 private:
  std::string message_;
  std::exception_ptr cause_;
};

}  // namespace skorra
