#include "core/file_lock.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>

#include "text/error.hpp"

namespace skorra {
namespace {

using namespace std::chrono_literals;

class FileLockTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/skorra-lock-XXXXXX";
    dir_ = mkdtemp(tmpl);
    path_ = dir_ + "/config.json.lock";
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  // Holds the lock the way another process would: through a description of its own.
  int holdElsewhere() {
    int fd = open(path_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    EXPECT_EQ(flock(fd, LOCK_EX), 0);
    return fd;
  }
  std::string dir_, path_;
};

TEST_F(FileLockTest, CreatesTheFileOwnerOnlyAndLeavesItForTheNext) {
  { FileLock lock(path_, 100ms); }
  struct stat st {};
  ASSERT_EQ(stat(path_.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  FileLock again(path_, 100ms);
}

TEST_F(FileLockTest, WaitsForTheHolderToLetGo) {
  int held = holdElsewhere();
  std::atomic<bool> released{false};
  std::thread holder([&] {
    std::this_thread::sleep_for(200ms);
    released = true;
    close(held);
  });
  {
    FileLock lock(path_, 10s);
    EXPECT_TRUE(released);
  }
  holder.join();
}

TEST_F(FileLockTest, GivesUpAfterTheWaitWithAClearError) {
  int held = holdElsewhere();
  try {
    FileLock lock(path_, 1s);
    ADD_FAILURE() << "locked a file held elsewhere";
  } catch (const Error& e) {
    EXPECT_EQ(std::string(e.what()),
              "lock " + path_ + ": another command has held it for 1 seconds");
  }
  close(held);
}

}  // namespace
}  // namespace skorra
