#pragma once
// A request the platform refused, and the lookup that finds one inside wrapped failures.

#include <exception>
#include <map>
#include <string>
#include <utility>

#include "text/error.hpp"

namespace skorra {

// Its text is the platform's message, or "HTTP %d".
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

// Finds the ApiError that `e` is or wraps, following causes; nullptr otherwise.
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
