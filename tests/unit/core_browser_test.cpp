/*
 * Tests openBrowser against fake xdg-open and open scripts placed first on PATH; each script logs
 * the URL it got and its ignored-signal mask from /proc/self/status. openedLog reaps every child
 * before reading the log, so each case sees only the opener runs it started. The first test checks
 * that https and HTTP addresses reach the opener, while file, custom-scheme, javascript,
 * option-like, single-slash and empty ones do not. The second checks that a signal ignored in the
 * client is not ignored in the opener.
 */
#include "core/browser.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

namespace skorra {
namespace {

namespace fs = std::filesystem;

// A fake desktop opener first on PATH that appends its argument and the signals it starts
// with ignored (the "SigIgn" mask) to a log; SKORRA_NO_BROWSER is cleared for the test.
class BrowserTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (fs::temp_directory_path() / "skorra-browser-XXXXXX").string();
    // mkdtemp rewrites the XXXXXX in place, so tmpl must be a writable buffer that lives until the
    // call returns.
    dir_ = mkdtemp(tmpl.data());
    log_ = dir_ + "/opened";
    for (const char* name : {"xdg-open", "open"}) {
      std::string path = dir_ + "/" + name;
      // The script writes the URL, a space, then its SigIgn line, which the first test matches as
      // the URL followed by " SigIgn:".
      std::ofstream(path) << "#!/bin/sh\nprintf '%s ' \"$1\" >> '" << log_
                          << "'\ngrep '^SigIgn:' /proc/self/status >> '" << log_ << "'\n";
      chmod(path.c_str(), 0755);
    }
    const char* path = std::getenv("PATH");
    oldPath_ = path ? path : "";
    setenv("PATH", (dir_ + ":" + oldPath_).c_str(), 1);
    const char* off = std::getenv("SKORRA_NO_BROWSER");
    if (off) oldNoBrowser_ = off;
    unsetenv("SKORRA_NO_BROWSER");
  }
  void TearDown() override {
    setenv("PATH", oldPath_.c_str(), 1);
    if (oldNoBrowser_) setenv("SKORRA_NO_BROWSER", oldNoBrowser_->c_str(), 1);
    fs::remove_all(dir_);
  }

  // Waits for every opener started so far, then returns the log.
  std::string openedLog() {
    // waitpid(-1) reaps any child until none remain, and an EINTR interruption just waits again.
    while (waitpid(-1, nullptr, 0) > 0 || errno == EINTR) {
    }
    std::ifstream in(log_);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

  std::string dir_, log_, oldPath_;
  std::optional<std::string> oldNoBrowser_;
};

TEST_F(BrowserTest, OnlyWebAddressesReachTheOpener) {
  struct Case {
    const char* url;
    bool opened;
  };
  const Case cases[] = {
      {"https://pay.example/p/1", true},
      {"HTTP://pay.example/p/2", true},
      {"file:///etc/passwd", false},
      {"FILE:///etc/passwd", false},
      {"skorra-pay://x", false},
      {"javascript:alert(1)", false},
      {"--help", false},
      {"http:/pay.example", false},
      {"", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    // Removing the log first makes an empty read mean the opener never ran for this case.
    fs::remove(log_);
    openBrowser(c.url);
    std::string log = openedLog();
    if (c.opened)
      EXPECT_EQ(log.rfind(std::string(c.url) + " SigIgn:", 0), 0u) << log;
    else
      EXPECT_EQ(log, "");
  }
}

TEST_F(BrowserTest, OpenerStartsWithoutTheSignalsTheClientIgnores) {
  struct sigaction ignore {
  }, previous{};
  ignore.sa_handler = SIG_IGN;
  // An ignored disposition survives exec, so the opener's mask would show SIGXFSZ unless
  // openBrowser resets it before starting the opener.
  sigaction(SIGXFSZ, &ignore, &previous);
  openBrowser("https://pay.example/p/1");
  std::string log = openedLog();
  // Puts the earlier disposition back so that later tests run with the client's usual signals.
  sigaction(SIGXFSZ, &previous, nullptr);
  // "SigIgn:\t<hex mask>": bit n-1 stands for signal n.
  size_t tab = log.find('\t');
  ASSERT_NE(tab, std::string::npos) << log;
  unsigned long long mask = std::stoull(log.substr(tab + 1), nullptr, 16);
  EXPECT_EQ(mask & (1ull << (SIGXFSZ - 1)), 0u) << log;
}

}  // namespace
}  // namespace skorra
