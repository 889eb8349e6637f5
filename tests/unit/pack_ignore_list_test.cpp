#include "pack/ignore_list.hpp"

#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "pack_test_support.hpp"

namespace {

using namespace packtest;
using skorra::pack::readIgnoreList;
using Paths = std::vector<std::string>;

TEST(IgnoreList, BuiltInLineThenBothFilesUnchanged) {
  TempDir t;
  writeFile(t / ".gitignore", "a\r\n\n#c\n");
  writeFile(t / ".skorraignore", "b");
  EXPECT_EQ(readIgnoreList(t.path()), (Paths{".git/", "a\r", "", "#c", "", "b"}));
}

TEST(IgnoreList, OnlyFilesCount) {
  // A directory or a pipe in their place is passed over without a word.
  TempDir u;
  std::filesystem::create_directory(u / ".gitignore");
  ASSERT_EQ(mkfifo((u / ".skorraignore").c_str(), 0644), 0);
  EXPECT_EQ(readIgnoreList(u.path()), (Paths{".git/"}));
}

}  // namespace
