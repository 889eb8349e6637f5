#include "core/browser.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <unistd.h>

#include <cstdlib>

#include "core/http_url.hpp"
#include "sys/child_process.hpp"

extern char** environ;

namespace skorra {

void openBrowser(const std::string& url) {
  const char* off = std::getenv("SKORRA_NO_BROWSER");
  if (off && *off) return;
  // The URL comes from the platform: a "file:" or custom-scheme address would reach whatever
  // local handler the desktop has for it. The caller has printed it, so nothing is lost.
  if (httpUrlFault(url)) return;
#ifdef __APPLE__
  const char* opener = "open";
#else
  const char* opener = "xdg-open";
#endif
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  for (int fd = 0; fd <= 2; ++fd)
    posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY, 0);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sys::startWithDefaultSignals(attr);
  std::string arg0 = opener;
  std::string arg1 = url;
  char* argv[] = {arg0.data(), arg1.data(), nullptr};
  pid_t pid;
  posix_spawnp(&pid, opener, &actions, &attr, argv, environ);
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&actions);
}

}  // namespace skorra
