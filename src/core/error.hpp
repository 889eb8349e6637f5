#pragma once
// Failures travel as exceptions carrying the system's own message. Header-only so that every
// library (the parser included) can throw them without linking the core.

#include <exception>
#include <map>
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

// A request the platform refused. Its text is the platform's message, or "HTTP %d".
class ApiError : public Error {
 public:
  ApiError(int status, std::string code, std::string message,
           std::map<std::string, std::string> fields)
      : Error(textFor(status, message)),
        status(status),
        code(std::move(code)),
        message(std::move(message)),
        fields(std::move(fields)) {}

  int status;
  std::string code;
  std::string message;
  std::map<std::string, std::string> fields;

 private:
  static std::string textFor(int status, const std::string& message) {
    return message.empty() ? "HTTP " + std::to_string(status) : message;
  }
};

// Finds the ApiError that `e` is or wraps, following causes; nullptr-like empty result otherwise.
inline const ApiError* findApiError(const std::exception& e) {
  if (auto* api = dynamic_cast<const ApiError*>(&e)) return api;
  auto* err = dynamic_cast<const Error*>(&e);
  while (err && err->cause()) {
    try {
      std::rethrow_exception(err->cause());
    } catch (const ApiError& inner) {
      // The exception object outlives this catch: the exception_ptr chain owns it.
      return &inner;
    } catch (const Error& inner) {
      err = &inner;
    } catch (...) {
      return nullptr;
    }
  }
  return nullptr;
}

}  // namespace skorra
