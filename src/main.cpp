// Start-up: build the command tree, run it, report a failure and pick the exit status.

#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

#include "commands/commands.hpp"
#include "core/api_error.hpp"
#include "core/output.hpp"

namespace {

void report(const std::exception& e) {
  std::fflush(stdout);
  std::string text;
  const skorra::ApiError* api = skorra::findApiError(e);
  if (api && !api->fields.empty()) {
    text = "error: " + api->message + "\n";
    for (const auto& [field, message] : api->fields) text += "  " + field + ": " + message + "\n";
  } else {
    auto* error = dynamic_cast<const skorra::Error*>(&e);
    text = "error: " + (error ? error->text() : std::string(e.what())) + "\n";
  }
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
}

}  // namespace

int main(int argc, char** argv) {
  // Past the file-size limit a write then fails with an error instead of killing the process,
  // so a configuration save cleans up its temporary file (token included) and reports why.
  // Started programs get the default disposition back.
  signal(SIGXFSZ, SIG_IGN);
  int status = 0;
  try {
    auto root = skorra::commands::rootCmd();
    root->execute(skorra::cli::Args(argv + 1, argv + argc));
    skorra::finishStdout();
  } catch (const std::exception& e) {
    report(e);
    status = 1;
  }
  std::fflush(stdout);
  std::fflush(stderr);
#if !defined(__SANITIZE_ADDRESS__)
  // Everything the command held is released by now; skipping the libraries' exit handlers
  // (TLS library clean-up and the like) saves a few milliseconds on every run.
  std::_Exit(status);
#endif
  return status;
}
