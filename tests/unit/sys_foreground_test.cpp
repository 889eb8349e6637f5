#include "sys/foreground.hpp"

#include <gtest/gtest.h>
#include <signal.h>

#include <string>
#include <vector>

#include "sys/child_process.hpp"

namespace skorra::sys {
namespace {

void runScript(const std::string& script, std::initializer_list<int> signals, WhileChildRuns what) {
  runInForeground({"/bin/sh", "-c", script}, currentEnvironment(), signals, what);
}

// The helper ends the process: each case runs in a process of its own, started afresh because
// the signal machinery keeps a thread.
class RunInForegroundDeathTest : public ::testing::Test {
 protected:
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST(RunInForeground, ReturnsWhenTheChildSucceeds) {
  runScript("exit 0", {SIGINT}, WhileChildRuns::kForward);
  SUCCEED();
}

TEST_F(RunInForegroundDeathTest, EndsWithTheChildsStatus) {
  struct Case {
    const char* script;
    int status;
  } cases[] = {{"exit 3", 3}, {"exit 255", 255}, {"kill -KILL $$", 255}, {"kill -TERM $$", 255}};
  for (const auto& c : cases)
    EXPECT_EXIT(runScript(c.script, {SIGINT}, WhileChildRuns::kForward),
                ::testing::ExitedWithCode(c.status), "")
        << c.script;
}

TEST_F(RunInForegroundDeathTest, ForwardsTheSignalsItTakes) {
  // The child asks its parent to end; the parent hands the signal on and ends as the child does.
  EXPECT_EXIT(runScript("trap 'exit 7' TERM; kill -TERM $PPID; while :; do sleep 0.01; done",
                        {SIGINT, SIGTERM}, WhileChildRuns::kForward),
              ::testing::ExitedWithCode(7), "");
}

TEST_F(RunInForegroundDeathTest, DropsTheSignalsItTakes) {
  // An interrupt meant for the child's terminal session neither ends the parent nor the child.
  EXPECT_EXIT(runScript("kill -INT $PPID; sleep 0.2; exit 4", {SIGINT}, WhileChildRuns::kDrop),
              ::testing::ExitedWithCode(4), "");
}

}  // namespace
}  // namespace skorra::sys
