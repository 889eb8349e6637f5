/*
 * Checks packDir, which walks a directory tree and returns a gzip-compressed tar archive with its
 * count of regular files. Most tests build a scratch tree, pack it and read the archive back
 * through the support helpers, checking walk order, the effect of .gitignore and .skorraignore,
 * links, modes, times, pax records, and the error text for bad roots, unreadable entries and files
 * that change size. PackHooks lets a test run code just before a file's contents are copied and
 * name files to withhold. ReadersTest packs one tree holding every case and has gzip, GNU tar,
 * bsdtar and Python's tarfile read it back.
 */
#include "pack/pack.hpp"

#include <grp.h>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/un.h>
#include <sys/wait.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <random>
#include <sstream>
#include <thread>

#include "pack_test_support.hpp"
#include "text/error.hpp"

namespace {

using namespace packtest;
using skorra::pack::packDir;
using skorra::pack::PackHooks;
using Paths = std::vector<std::string>;

// Packs dir, stores the regular-file count through files when one is given, and returns the
// entries parsed from the decompressed archive.
std::vector<Entry> pack(const std::string& dir, int64_t* files = nullptr) {
  const auto result = packDir(dir);
  if (files) *files = result.files;
  return readTar(gunzip(result.archive.joined()));
}

// Returns the text of the Error that packDir throws, or an empty string when packing succeeds;
// other exception types are not caught here.
std::string packError(const std::string& dir, const PackHooks& hooks = {}) {
  try {
    packDir(dir, hooks);
  } catch (const skorra::Error& e) {
    return e.what();
  }
  return "";
}

// Root reads every file whatever its mode, so as root the packer runs in a child process that
// has given up its privileges; the error text comes back through a pipe. Empty when the child
// cannot become an ordinary user that reaches the tree (the test is then skipped).
constexpr char kNoPlainUser[] = "\x01no plain user";
std::string packErrorWithoutPrivileges(const std::string& dir) {
  // For an ordinary user the packer runs in this process.
  if (geteuid() != 0) return packError(dir);
  int fds[2];
  if (pipe(fds) != 0) return "pipe failed";
  const pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    std::string text;
    // Supplementary groups and the group id are dropped before the user id, because once the user
    // id is given up the process may no longer change its groups. The access check makes sure that
    // user can reach the tree at all.
    if (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0 ||
        access(dir.c_str(), R_OK | X_OK) != 0)
      text = kNoPlainUser;
    else
      text = packError(dir);
    // _exit leaves the forked copy without running exit handlers or flushing stdio. A failed write
    // exits with 2, so the parent's status check fails.
    if (write(fds[1], text.data(), text.size()) < 0) _exit(2);
    _exit(0);
  }
  // The parent closes its own write end first; while it held one open, read would never see end of
  // file.
  close(fds[1]);
  std::string text;
  char buf[512];
  ssize_t n;
  while ((n = read(fds[0], buf, sizeof buf)) > 0) text.append(buf, n);
  close(fds[0]);
  int status = 0;
  // Collecting the child shows whether it wrote its text and exited with 0.
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  return text;
}

// This is a macro rather than a function because GTEST_SKIP returns from the test it is written
// in. The skip happens only when the child reported kNoPlainUser.
#define EXPECT_PACK_ERROR_WITHOUT_PRIVILEGES(dir, expected)                       \
  do {                                                                            \
    const std::string error_ = packErrorWithoutPrivileges(dir);                   \
    if (error_ == kNoPlainUser) GTEST_SKIP() << "cannot run as an ordinary user"; \
    EXPECT_EQ(error_, expected);                                                  \
  } while (0)

// An empty tree gives only the two zero blocks that end a tar archive, 2 * 512 = 1024 bytes, and
// no regular files.
TEST(PackDir, EmptyRootIsTwoZeroBlocks) {
  TempDir t;
  const auto result = packDir(t.path());
  EXPECT_EQ(result.files, 0);
  EXPECT_EQ(gunzip(result.archive.joined()), std::string(1024, '\0'));
}

// An empty directory is one header with typeflag 5 and the ustar magic and version bytes. files
// stays 0 because a directory is no regular file.
TEST(PackDir, EmptySubdirectoryIsOneDirectoryEntry) {
  TempDir t;
  std::filesystem::create_directory(t / "sub");
  int64_t files = -1;
  const auto tar = gunzip(packDir(t.path()).archive.joined());
  const auto headers = rawHeaders(tar);
  ASSERT_EQ(headers.size(), 1u);
  EXPECT_EQ(headers[0].name, "sub/");
  EXPECT_EQ(headers[0].typeflag, '5');
  EXPECT_EQ(headers[0].magic, std::string("ustar\0"
                                          "00",
                                          8));
  // Not padded to a record: one header and the two end blocks.
  EXPECT_EQ(tar.size(), 3u * 512);
  pack(t.path(), &files);
  EXPECT_EQ(files, 0);
}

// The symbolic link is an entry but is not counted, so two files are reported; entries[2] is
// sub/b.txt in walk order.
TEST(PackDir, CountsRegularFilesOnly) {
  TempDir t;
  writeFile(t / "sub/a.txt", "a");
  writeFile(t / "sub/b.txt", "bb");
  symlink("a.txt", (t / "sub/link").c_str());
  int64_t files = 0;
  const auto entries = pack(t.path(), &files);
  EXPECT_EQ(files, 2);
  EXPECT_EQ(paths(entries), (Paths{"sub/", "sub/a.txt", "sub/b.txt", "sub/link"}));
  EXPECT_EQ(entries[2].contents, "bb");
  EXPECT_EQ(entries[2].size, 2);
}

// Names compare byte by byte within a directory, and a directory's contents follow it at once. B,
// Z and _ sort before a because they are lower bytes. Everything under a/ comes before a.b,
// although "." is a lower byte than "/". é, whose UTF-8 starts with 0xC3, comes last.
TEST(PackDir, WalksInByteOrderDirectoriesBeforeTheirContents) {
  TempDir t;
  for (const char* f : {"B", "Z", "a/x", "a/y/z", "a.b", "é", "_"}) writeFile(t / f, f);
  EXPECT_EQ(paths(pack(t.path())),
            (Paths{"B", "Z", "_", "a/", "a/x", "a/y/", "a/y/z", "a.b", "é"}));
}

// Only a directory named .git is left out, at the top or deeper; the file module/.git is packed
// like any other.
TEST(PackDir, GitDirectoriesAreLeftOutAtAnyDepthButAGitFileIsNot) {
  TempDir t;
  writeFile(t / ".git/HEAD", "ref");
  writeFile(t / "deep/er/.git/config", "x");
  writeFile(t / "deep/er/keep.txt", "k");
  writeFile(t / "module/.git", "gitdir: ../.git/modules/m");
  EXPECT_EQ(paths(pack(t.path())),
            (Paths{"deep/", "deep/er/", "deep/er/keep.txt", "module/", "module/.git"}));
}

// Either ignore file's !.git/ line undoes the built-in .git/ line read before it, so the directory
// and its contents return.
TEST(PackDir, NegatedGitLineInEitherIgnoreFileBringsGitBack) {
  for (const char* file : {".gitignore", ".skorraignore"}) {
    TempDir t;
    writeFile(t / ".git/HEAD", "ref");
    writeFile(t / file, "!.git/\n");
    EXPECT_EQ(paths(pack(t.path())), (Paths{".git/", ".git/HEAD", file})) << file;
  }
}

// a.log and x/b.log are left out despite the CRLF line ends of .gitignore. !keep.log in
// .skorraignore brings keep.log back at both depths. tmp/ takes the directory tmp but not the file
// x/tmp, and the blank line takes nothing.
TEST(PackDir, SkorraignoreOverridesGitignore) {
  TempDir t;
  writeFile(t / ".gitignore", "*.log\r\n# logs\r\n");
  writeFile(t / ".skorraignore", "!keep.log\n  \ntmp/\n");
  writeFile(t / "a.log", "");
  writeFile(t / "keep.log", "");
  writeFile(t / "x/keep.log", "");
  writeFile(t / "x/b.log", "");
  writeFile(t / "tmp/f", "");
  writeFile(t / "x/tmp", "a file, not a directory");
  EXPECT_EQ(paths(pack(t.path())),
            (Paths{".gitignore", ".skorraignore", "keep.log", "x/", "x/keep.log", "x/tmp"}));
}

// The directory called .gitignore is packed as an empty directory, while the pipe called
// .skorraignore is skipped like any pipe.
TEST(PackDir, IgnoreFileNamesThatAreNoFilesArePackedAsWhatTheyAre) {
  TempDir u;
  std::filesystem::create_directory(u / ".gitignore");
  ASSERT_EQ(mkfifo((u / ".skorraignore").c_str(), 0644), 0);
  EXPECT_EQ(paths(pack(u.path())), (Paths{".gitignore/"}));
}

// A lone * also matches the ignore files themselves and the directory a, so nothing at all is
// packed and files is 0.
TEST(PackDir, StarExcludesEverythingEvenTheIgnoreFiles) {
  TempDir t;
  writeFile(t / ".gitignore", "*\n");
  writeFile(t / ".skorraignore", "# nothing\n");
  writeFile(t / "a/b", "");
  int64_t files = -1;
  EXPECT_TRUE(pack(t.path(), &files).empty());
  EXPECT_EQ(files, 0);
}

// Once build/ excludes the directory, neither !build/keep.txt nor !keep.txt reaches inside it, so
// only .skorraignore remains.
TEST(PackDir, NegationCannotReachIntoAnExcludedDirectory) {
  TempDir t;
  writeFile(t / ".skorraignore", "build/\n!build/keep.txt\n!keep.txt\n");
  writeFile(t / "build/keep.txt", "");
  writeFile(t / "build/other.txt", "");
  EXPECT_EQ(paths(pack(t.path())), (Paths{".skorraignore"}));
}

// Links are stored with their target text unchanged and size 0. to-dir is not descended, so
// real/inside.txt appears once, and a dangling target needs no existence.
TEST(PackDir, SymbolicLinksAreEntriesAndNeverFollowed) {
  TempDir t;
  writeFile(t / "real/inside.txt", "i");
  ASSERT_EQ(symlink("real", (t / "to-dir").c_str()), 0);
  ASSERT_EQ(symlink("../../nowhere/at all", (t / "dangling").c_str()), 0);
  const auto entries = pack(t.path());
  EXPECT_EQ(paths(entries), (Paths{"dangling", "real/", "real/inside.txt", "to-dir"}));
  EXPECT_EQ(entries[0].type, '2');
  EXPECT_EQ(entries[0].link, "../../nowhere/at all");
  EXPECT_EQ(entries[0].size, 0);
  EXPECT_EQ(entries[3].type, '2');
  EXPECT_EQ(entries[3].link, "real");
}

// A root that is a link to a directory gives an archive with no entries and no files, whatever its
// target holds. A link to a file fails instead, as RootThatIsNoDirectoryFails shows.
TEST(PackDir, RootThatIsALinkHasNoEntries) {
  TempDir t;
  writeFile(t / "real/a.txt", "a");
  writeFile(t / "real/.gitignore", "nothing-matches\n");
  ASSERT_EQ(symlink("real", (t / "link").c_str()), 0);
  int64_t files = -1;
  EXPECT_TRUE(pack(t / "link", &files).empty());
  EXPECT_EQ(files, 0);
}

TEST(PackDir, PipesAndSocketsAreSkipped) {
  TempDir t;
  writeFile(t / "a.txt", "a");
  ASSERT_EQ(mkfifo((t / "pipe").c_str(), 0644), 0);
  // A bound Unix socket puts a socket file into the tree; its path must fit in sun_path.
  const int s = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  const std::string sockPath = t / "sock";
  ASSERT_LT(sockPath.size(), sizeof addr.sun_path);
  std::copy(sockPath.begin(), sockPath.end(), addr.sun_path);
  ASSERT_EQ(bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  EXPECT_EQ(paths(pack(t.path())), (Paths{"a.txt"}));
  close(s);
}

// All twelve mode bits are kept, setuid, setgid and sticky included. Owner ids are 0 and owner
// names empty, even for the file given other owners when run as root. modes[] follows walk order,
// and sgid/f shows the 0644 that writeFile leaves.
TEST(PackDir, HeadersCarryModeBitsAndNoOwner) {
  TempDir t;
  writeFile(t / "setuid", "x");
  chmod((t / "setuid").c_str(), 04755);
  writeFile(t / "sgid/f", "");
  chmod((t / "sgid").c_str(), 02750);
  std::filesystem::create_directory(t / "sticky");
  chmod((t / "sticky").c_str(), 01777);
  writeFile(t / "private", "p");
  chmod((t / "private").c_str(), 0600);
  if (geteuid() == 0) lchown((t / "private").c_str(), 1234, 5678);
  const auto entries = pack(t.path());
  ASSERT_EQ(paths(entries), (Paths{"private", "setuid", "sgid/", "sgid/f", "sticky/"}));
  const unsigned modes[] = {0600, 04755, 02750, 0644, 01777};
  for (size_t i = 0; i < entries.size(); ++i) {
    SCOPED_TRACE(entries[i].path);
    EXPECT_EQ(entries[i].mode, modes[i]);
    EXPECT_EQ(entries[i].uid, 0);
    EXPECT_EQ(entries[i].gid, 0);
    EXPECT_EQ(entries[i].uname, "");
    EXPECT_EQ(entries[i].gname, "");
  }
}

// Times round half up at 500000000 ns: 0.499999999 s rounds down, while 0.5 s and 0.999999999 s
// round up. Before 1970 the same rule goes toward the larger value: -2 s + 0.5 s is -1.5 s and
// becomes -1, and -10 s + 100 ns stays -10. No fraction is stored.
TEST(PackDir, ModificationTimesRoundToTheNearestSecond) {
  struct Case {
    const char* name;
    time_t sec;
    long nsec;
    int64_t want;
  };
  const Case cases[] = {{"a", 1700000000, 0, 1700000000},
                        {"b", 1700000000, 499999999, 1700000000},
                        {"c", 1700000000, 500000000, 1700000001},
                        {"d", 1700000000, 999999999, 1700000001},
                        {"e", -2, 500000000, -1},  // 1.5 s before 1970: halves go up
                        {"f", -10, 100, -10}};
  TempDir t;
  for (const Case& c : cases) {
    writeFile(t / c.name, "");
    setMtime(t / c.name, c.sec, c.nsec);
  }
  const auto entries = pack(t.path());
  ASSERT_EQ(entries.size(), std::size(cases));
  for (size_t i = 0; i < entries.size(); ++i) {
    EXPECT_EQ(entries[i].mtime, cases[i].want) << entries[i].path;
    EXPECT_EQ(entries[i].mtimeNsec, 0) << entries[i].path;
  }
}

TEST(PackDir, PaxRecordsOnlyWhereUstarCannotHoldTheField) {
  TempDir t;
  // splitPath is 121 bytes, too long for the 100-byte name field, but its 60-byte directory fits
  // the prefix and its 60-byte name fits the name field. The long file's path is 200 + 1 + 100 =
  // 301 bytes, and the link's 152-byte target exceeds the 100-byte link field.
  const std::string splitPath = std::string(60, 'p') + "/" + std::string(60, 'q');  // prefix + name
  const std::string longDir(200, 'd');  // with the file below it: beyond 255 bytes
  const std::string longTarget = std::string(150, 't') + "/x";
  writeFile(t / "plain.txt", "p");
  writeFile(t / splitPath, "s");
  writeFile(t / (longDir + "/" + std::string(100, 'f')), "f");
  writeFile(t / "données/été.txt", "é");
  ASSERT_EQ(symlink(longTarget.c_str(), (t / "link").c_str()), 0);
  const std::string tar = gunzip(packDir(t.path()).archive.joined());
  const auto entries = readTar(tar);
  EXPECT_EQ(paths(entries),
            (Paths{longDir + "/", longDir + "/" + std::string(100, 'f'), "données/",
                   "données/été.txt", "link", "plain.txt", std::string(60, 'p') + "/", splitPath}));
  EXPECT_EQ(entries[4].link, longTarget);
  EXPECT_EQ(entries[7].contents, "s");
  std::string flags;
  for (const auto& h : rawHeaders(tar)) flags += h.typeflag;
  // A pax header ("x") goes before the long directory and its file, both non-ASCII names and
  // the link with the long target; the path that splits into prefix and name needs none.
  EXPECT_EQ(flags, "x5x0x5x0x2050");
}

TEST(PackDir, TimesOutsideTheOctalFieldAloneGetPaxRecords) {
  // The 11-digit octal field holds 0 to 8589934591; only times outside it need a pax record,
  // and the ustar field stays octal even then (never the base-256 binary form).
  const struct {
    const char* name;
    time_t mtime;
    bool pax;
  } cases[] = {{"a-epoch", 0, false},
               {"b-2^31", time_t{1} << 31, false},
               {"c-octal-max", 8589934591, false},
               {"d-past-octal", 8589934592, true},
               {"e-before-1970", -1, true}};
  TempDir t;
  for (const auto& c : cases) {
    writeFile(t / c.name, c.name);
    setMtime(t / c.name, c.mtime, 0);
  }
  const std::string tar = gunzip(packDir(t.path()).archive.joined());
  const auto entries = readTar(tar);
  ASSERT_EQ(entries.size(), std::size(cases));
  size_t at = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Walks the raw archive header by header: the typeflag is at offset 156, the 12-byte octal
    // size at 124 and the 12-byte mtime at 136.
    std::string block = tar.substr(at, 512);
    if (c.pax) {
      ASSERT_EQ(block[156], 'x');
      const size_t size = std::strtoull(block.substr(124, 12).c_str(), nullptr, 8);
      EXPECT_NE(tar.substr(at + 512, size).find(" mtime=" + std::to_string(c.mtime) + "\n"),
                std::string::npos);
      // The pax data is padded to whole 512-byte blocks; a 30-byte record, for example, takes 512.
      at += 512 + (size + 511) / 512 * 512;
      block = tar.substr(at, 512);
    }
    ASSERT_EQ(block[156], '0');
    const std::string mtime = block.substr(136, 12);
    // The mtime field holds 11 octal digits and then a terminator, so the first non-digit is at
    // index 11, even when the pax record carries the real time.
    EXPECT_EQ(mtime.find_first_not_of("01234567"), 11u) << mtime;
    at += 1024;  // the header and one block of contents
  }
  // The reader takes the pax time, so -1 and 8589934592 come back whole.
  for (size_t i = 0; i < entries.size(); ++i) EXPECT_EQ(entries[i].mtime, cases[i].mtime);
}

// Under the C locale the UTF-8 names still come out as the same bytes; the caller's locale is put
// back before the check.
TEST(PackDir, NonAsciiNamesNeedNoLocaleFromTheCaller) {
  TempDir t;
  writeFile(t / "日本語/ファイル.txt", "x");
  const std::string saved = setlocale(LC_CTYPE, nullptr);
  setlocale(LC_CTYPE, "C");
  const auto result = packDir(t.path());
  setlocale(LC_CTYPE, saved.c_str());
  EXPECT_EQ(paths(readTar(gunzip(result.archive.joined()))),
            (Paths{"日本語/", "日本語/ファイル.txt"}));
}

// A name holding a byte that is no UTF-8 is stored byte for byte.
TEST(PackDir, NameThatIsNotUtf8IsKeptAsItsBytes) {
  TempDir t;
  writeFile(t / "bad\xff.txt", "b");
  EXPECT_EQ(paths(pack(t.path())), (Paths{"bad\xff.txt"}));
}

// A file, a link to a file and a pipe each fail as no directory, while the dangling link fails at
// stat with the missing file's message.
TEST(PackDir, RootThatIsNoDirectoryFails) {
  TempDir t;
  writeFile(t / "file.txt", "not a tree");
  ASSERT_EQ(symlink("file.txt", (t / "to-file").c_str()), 0);
  ASSERT_EQ(symlink("missing", (t / "dangling").c_str()), 0);
  ASSERT_EQ(mkfifo((t / "pipe").c_str(), 0644), 0);
  const struct {
    std::string root, error;
  } cases[] = {
      {t / "file.txt", "cannot pack " + (t / "file.txt") + ": not a directory"},
      {t / "to-file", "cannot pack " + (t / "to-file") + ": not a directory"},
      {t / "pipe", "cannot pack " + (t / "pipe") + ": not a directory"},
      {t / "dangling", "stat " + (t / "dangling") + ": no such file or directory"},
  };
  for (const auto& c : cases) EXPECT_EQ(packError(c.root), c.error) << c.root;
}

// Runs f on a thread with a stack of `bytes`, far less than the main thread's.
void onSmallStack(size_t bytes, const std::function<void()>& f) {
  pthread_attr_t attr;
  ASSERT_EQ(pthread_attr_init(&attr), 0);
  ASSERT_EQ(pthread_attr_setstacksize(&attr, bytes), 0);
  pthread_t thread;
  auto body = [](void* p) -> void* {
    (*static_cast<const std::function<void()>*>(p))();
    return nullptr;
  };
  // The const is cast away only to fit pthread_create's void* argument. body only calls f, and the
  // join keeps f alive.
  ASSERT_EQ(pthread_create(&thread, &attr, body, const_cast<std::function<void()>*>(&f)), 0);
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attr);
}

TEST(PackDir, DeepTreeIsWalkedWithLittleStackAndFewDescriptors) {
  // Far deeper than a walk that recursed, or held a descriptor per level, could go with the
  // stack and descriptors given here; with a file beside the chain at its top, the walk has to
  // find its way back up.
  constexpr int kDepth = 5000;
  TempDir t;
  std::filesystem::create_directory(t / "deep");
  // Each level is made and opened relative to the previous level's descriptor, so no call ever
  // gets the full path, which grows by two bytes a level to about 10000 bytes.
  int fd = open((t / "deep").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  for (int i = 0; i < kDepth; ++i) {
    ASSERT_EQ(mkdirat(fd, "d", 0755), 0) << "level " << i;
    const int next = openat(fd, "d", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    close(fd);
    ASSERT_GE(fd = next, 0) << "level " << i;
  }
  const int leaf = openat(fd, "leaf.txt", O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  ASSERT_EQ(write(leaf, "leaf", 4), 4);
  close(leaf);
  close(fd);
  writeFile(t / "deep/e.txt", "beside");
  writeFile(t / "z.txt", "after");

  skorra::pack::PackResult result;
  std::string error;
  struct rlimit saved;
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
  // The test allows 128 descriptors and a 512 KiB stack, only around packDir. The limit is
  // restored before any assertion can end the test early.
  const struct rlimit few = {128, saved.rlim_max};
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &few), 0);
  onSmallStack(512 << 10, [&] {
    try {
      result = packDir(t.path());
    } catch (const std::exception& e) {
      error = e.what();
    }
  });
  setrlimit(RLIMIT_NOFILE, &saved);
  run("rm -rf " + shellQuote(t / "deep"));  // deeper than the scratch directory's own removal goes
  ASSERT_EQ(error, "");

  // There are three regular files: leaf.txt, e.txt and z.txt. Entries run deep/, 5000 directories,
  // then the leaf at index kDepth + 1, e.txt, and z.txt at kDepth + 3, so after the leaf the walk
  // must climb back 5000 levels.
  EXPECT_EQ(result.files, 3);
  Paths want{"deep/"};
  std::string chain = "deep";
  for (int i = 0; i < kDepth; ++i) want.push_back((chain += "/d") + "/");
  want.push_back(chain + "/leaf.txt");
  want.push_back("deep/e.txt");
  want.push_back("z.txt");
  const auto entries = readTar(gunzip(result.archive.joined()));
  EXPECT_TRUE(paths(entries) == want) << entries.size() << " entries";
  ASSERT_EQ(entries.size(), want.size());
  EXPECT_EQ(entries[kDepth + 1].contents, "leaf");
  EXPECT_EQ(entries[kDepth + 3].contents, "after");
}

// Hard links are not stored as link entries: both names are regular files carrying the full
// contents.
TEST(PackDir, HardLinkedNamesAreEachAWholeFile) {
  TempDir t;
  writeFile(t / "one", "shared contents");
  ASSERT_EQ(link((t / "one").c_str(), (t / "two").c_str()), 0);
  const auto entries = pack(t.path());
  ASSERT_EQ(entries.size(), 2u);
  for (const Entry& e : entries) {
    EXPECT_EQ(e.type, '0');
    EXPECT_EQ(e.contents, "shared contents");
  }
}

TEST(PackDir, LargeFilesSurviveIntact) {
  TempDir t;
  // A fixed seed keeps the 5 MiB the same each run; about one byte in seven is random and the rest
  // are a, b or c.
  std::mt19937 rng(1);
  std::string big(5 << 20, '\0');
  for (char& c : big) c = static_cast<char>(rng() % 7 == 0 ? rng() : 'a' + rng() % 3);
  writeFile(t / "big.bin", big);
  writeFile(t / "small", "s");
  const auto entries = pack(t.path());
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_TRUE(entries[0].contents == big);
  EXPECT_EQ(entries[1].contents, "s");
}

// A missing root is reported from lstat, unlike the dangling link in RootThatIsNoDirectoryFails,
// which is reported from stat.
TEST(PackDir, MissingRootFails) {
  TempDir t;
  EXPECT_EQ(packError(t / "absent"), "lstat " + (t / "absent") + ": no such file or directory");
}

TEST(PackDir, UnreadableFileFails) {
  TempDir t;
  writeFile(t / "ok.txt", "o");
  writeFile(t / "sub/secret.txt", "s");
  chmod((t / "sub/secret.txt").c_str(), 0);
  // Permission bits only stop an ordinary user, so the macro runs the packer as one or skips the
  // test.
  EXPECT_PACK_ERROR_WITHOUT_PRIVILEGES(t.path(),
                                       "open " + (t / "sub/secret.txt") + ": permission denied");
}

TEST(PackDir, UnreadableDirectoryFails) {
  TempDir t;
  writeFile(t / "locked/inside.txt", "s");
  chmod((t / "locked").c_str(), 0);
  EXPECT_PACK_ERROR_WITHOUT_PRIVILEGES(t.path(), "open " + (t / "locked") + ": permission denied");
}

// The excluded directory is never opened, so its missing permissions raise no error.
TEST(PackDir, UnreadableButExcludedDirectoryIsNoError) {
  TempDir t;
  writeFile(t / ".gitignore", "locked/\n");
  writeFile(t / "locked/inside.txt", "s");
  chmod((t / "locked").c_str(), 0);
  EXPECT_PACK_ERROR_WITHOUT_PRIVILEGES(t.path(), "");
}

// beforeContents gets the relative path just before a file's contents are copied. Growing the file
// by four bytes or cutting it to 10 fails with its absolute path. z.txt, rewritten from "after" to
// "AFTER" at the same five bytes, packs.
TEST(PackDir, FileThatChangesSizeWhileCopiedFails) {
  TempDir t;
  writeFile(t / "a.txt", "before");
  writeFile(t / "sub/grows.txt", std::string(1000, 'g'));
  writeFile(t / "z.txt", "after");
  PackHooks grow;
  grow.beforeContents = [&](const std::string& rel) {
    if (rel == "sub/grows.txt") std::ofstream(t / rel, std::ios::app) << "more";
  };
  EXPECT_EQ(packError(t.path(), grow),
            t / "sub/grows.txt" + ": file grew while it was being packed");

  writeFile(t / "sub/grows.txt", std::string(1000, 'g'));
  PackHooks shrink;
  shrink.beforeContents = [&](const std::string& rel) {
    if (rel == "sub/grows.txt") std::filesystem::resize_file(t / rel, 10);
  };
  EXPECT_EQ(packError(t.path(), shrink),
            t / "sub/grows.txt" + ": file shrank while it was being packed");

  // Rewriting a file with the same length is no change of size, and packs.
  PackHooks rewrite;
  rewrite.beforeContents = [&](const std::string& rel) {
    if (rel == "z.txt") writeFile(t / rel, "AFTER");
  };
  EXPECT_EQ(packError(t.path(), rewrite), "");
}

// A withheld entry names a file by device and inode, its directory the same way, and its name. The
// hard link shares the inode and is left out too. The lock file and config.json.tmp.12.34 beside
// it go as siblings, while config.json.tmp, config.json.locked, the lock file in another directory
// and soft-link.json stay. onWithheld hears each left-out path in walk order, with whether it was
// a sibling.
TEST(PackDir, WithheldFileStaysOutUnderAnyNameWithItsSiblings) {
  TempDir t;
  writeFile(t / "cfg/config.json", "{\"token\":\"secret\"}");
  writeFile(t / "cfg/config.json.lock", "");
  writeFile(t / "cfg/config.json.tmp.12.34", "{\"token\":\"secret\"}");
  writeFile(t / "cfg/config.json.tmp", "not a temporary file of the writer's");
  writeFile(t / "cfg/config.json.locked", "kept");
  writeFile(t / "other/config.json.lock", "another folder's: kept");
  writeFile(t / "app.py", "print()");
  ASSERT_EQ(link((t / "cfg/config.json").c_str(), (t / "hard-link.json").c_str()), 0);
  ASSERT_EQ(symlink("cfg/config.json", (t / "soft-link.json").c_str()), 0);

  auto identity = [](const std::string& path) {
    struct stat st {};
    EXPECT_EQ(stat(path.c_str(), &st), 0) << path;
    return skorra::pack::Withheld::Identity{st.st_dev, st.st_ino};
  };
  PackHooks hooks;
  hooks.withheld.push_back({identity(t / "cfg/config.json"), identity(t / "cfg"), "config.json"});
  std::vector<std::pair<std::string, bool>> told;
  hooks.onWithheld = [&](const std::string& path, bool sibling) {
    told.emplace_back(path, sibling);
  };

  EXPECT_EQ(paths(readTar(gunzip(packDir(t.path(), hooks).archive.joined()))),
            (Paths{"app.py", "cfg/", "cfg/config.json.locked", "cfg/config.json.tmp", "other/",
                   "other/config.json.lock", "soft-link.json"}));
  EXPECT_EQ(told,
            (std::vector<std::pair<std::string, bool>>{{t / "cfg/config.json", false},
                                                       {t / "cfg/config.json.lock", true},
                                                       {t / "cfg/config.json.tmp.12.34", true},
                                                       {t / "hard-link.json", false}}));
}

TEST(PackDir, FileGrowingConcurrentlyFails) {
  // A writer that keeps appending while the packer reads: the size in the header is stale by
  // the time the copy reaches it.
  TempDir t;
  const std::string path = t / "log.txt";
  // 32 MiB gives the writer time to keep appending while the packer is still copying.
  writeFile(path, std::string(32 << 20, 'x'));
  std::atomic<bool> stop{false}, started{false};
  std::thread writer([&] {
    std::ofstream out(path, std::ios::app);
    while (!stop) {
      out << "line\n" << std::flush;
      started = true;
    }
  });
  while (!started) std::this_thread::yield();
  // Packing starts only after the first append, so the file is already growing.
  const std::string error = packError(t.path());
  stop = true;
  writer.join();
  EXPECT_EQ(error, path + ": file grew while it was being packed");
}

// The archive read back by the tools the platform may use: gzip, GNU tar, bsdtar and Python's
// tarfile, on a tree with every kind of entry and name the packer has to handle.

struct Expected {
  std::string path;  // as archived; directories end in "/"
  // The tar typeflag: '0' for a file, '5' for a directory, '2' for a symbolic link.
  char type;
  unsigned mode;
  // Filled in by SetUp once the tree is built.
  int64_t mtime;
  std::string contents;  // files
  std::string link;      // links
};

// SetUp builds tree_, records in expected_ each entry the packer should write, packs the tree and
// saves the archive as out_/upload.tar.gz for the tests to read.
class ReadersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // These give a 150 + 1 + 150 = 301-byte path, a 120-byte name and a 124-byte link target, each
    // too long for its plain ustar field.
    const std::string longDir(150, 'L');
    const std::string longFile = longDir + "/" + std::string(150, 'M');
    const std::string longName(120, 'N');
    const std::string longTarget = std::string(120, 'T') + "/end";

    file(".gitignore", "*.log\n.cache/\n", 0644);
    file(".skorraignore", "!keep.log\r\n", 0644);
    file("keep.log", "kept\n", 0644);
    // These are written without file(), so they are absent from expected_: drop.log and .cache/
    // are ignored, and the .git directories are left out.
    writeFile(tree_ / "drop.log", "dropped");
    writeFile(tree_ / ".cache/x", "cached");
    writeFile(tree_ / "a/.git/config", "[core]");
    writeFile(tree_ / "a/b/.git/HEAD", "ref");
    dir("a/", 0755);
    dir("a/b/", 0750);
    file("a/b/c.txt", std::string(3000, 'c') + "\n", 0640);
    dir("empty/", 0700);
    dir("données/", 0755);
    file("données/été.txt", "l'été\n", 0644);
    file("日本語.txt", "日本\n", 0644);
    dir(longDir + "/", 0755);
    file(longFile, "long path", 0644);
    file(longName, "long name", 0644);
    dir("links/", 0755);
    link("links/to-dir", "../a");
    link("links/dangling", "missing/target");
    link("links/long", longTarget);
    // The pipe is in the tree but not in expected_, since pipes are skipped.
    mkfifo((tree_ / "fifo").c_str(), 0644);
    file("setuid", "#!/bin/sh\n", 04755);
    dir("sticky/", 01777);
    file("subsec", "s", 0644);

    // Times last, children before parents, since creating a child touches its directory.
    for (auto it = expected_.rbegin(); it != expected_.rend(); ++it) {
      std::string p = it->path;
      if (p.back() == '/') p.pop_back();
      // subsec's 0.7 s rounds up to 1600000001. Every other entry gets its own whole second plus
      // 0.25 s, which rounds down.
      if (p == "subsec") {
        setMtime(tree_ / p, 1600000000, 700000000);
        it->mtime = 1600000001;
      } else {
        setMtime(tree_ / p, 1500000000 + static_cast<time_t>(it - expected_.rbegin()), 250000000);
        it->mtime = 1500000000 + (it - expected_.rbegin());
      }
    }
    // The tests compare entries by index, so expected_ must be in the packer's walk order.
    std::sort(expected_.begin(), expected_.end(), [](const Expected& a, const Expected& b) {
      return walkKey(a.path) < walkKey(b.path);
    });

    const auto result = skorra::pack::packDir(tree_.path());
    files_ = result.files;
    archive_ = out_ / "upload.tar.gz";
    saveFile(archive_, result.archive.joined());
  }

  // Walk order: byte order of names within a directory, a directory before its contents. Sorting
  // paths with "/" as the lowest byte gives that.
  static std::string walkKey(std::string p) {
    // For example, "a/" becomes "a", "a/x" becomes "a\x01x" and "a.b" stays as it is. Since \x01
    // is below ".", the order is a, a/x, a.b, as the walk writes them.
    if (!p.empty() && p.back() == '/') p.pop_back();
    for (char& c : p)
      if (c == '/') c = '\x01';
    return p;
  }

  // file, dir and link each create an entry and record what the archive should hold for it,
  // leaving mtime to the loop at the end of SetUp.
  void file(const std::string& rel, const std::string& contents, unsigned mode) {
    writeFile(tree_ / rel, contents);
    chmod((tree_ / rel).c_str(), mode);
    expected_.push_back({rel, '0', mode, 0, contents, ""});
  }
  void dir(const std::string& rel, unsigned mode) {
    std::filesystem::create_directories(tree_ / rel);
    chmod((tree_ / rel).c_str(), mode);
    expected_.push_back({rel, '5', mode, 0, "", ""});
  }
  void link(const std::string& rel, const std::string& target) {
    ASSERT_EQ(symlink(target.c_str(), (tree_ / rel).c_str()), 0);
    // Links are expected with mode 0777.
    expected_.push_back({rel, '2', 0777, 0, "", target});
  }

  // Compares a tree extracted by a tool with what was packed.
  void expectExtracted(const std::string& root) {
    // Every expected path must exist with its type. Files must also match their contents, and
    // files and directories their mode bits and whole-second time.
    size_t seen = 0;
    for (const Expected& e : expected_) {
      std::string p = root + "/" + e.path;
      if (p.back() == '/') p.pop_back();
      struct stat st;
      ASSERT_EQ(lstat(p.c_str(), &st), 0) << e.path;
      ++seen;
      switch (e.type) {
        case '0': {
          EXPECT_TRUE(S_ISREG(st.st_mode)) << e.path;
          std::ifstream in(p, std::ios::binary);
          std::stringstream s;
          s << in.rdbuf();
          EXPECT_EQ(s.str(), e.contents) << e.path;
          break;
        }
        case '5':
          EXPECT_TRUE(S_ISDIR(st.st_mode)) << e.path;
          break;
        case '2': {
          EXPECT_TRUE(S_ISLNK(st.st_mode)) << e.path;
          std::string target(4096, '\0');
          // readlink returns -1 on failure; clamping to 0 leaves an empty target that fails the
          // comparison.
          target.resize(std::max<ssize_t>(0, readlink(p.c_str(), target.data(), target.size())));
          EXPECT_EQ(target, e.link) << e.path;
          continue;  // the mode and time of a link are the system's
        }
      }
      EXPECT_EQ(st.st_mode & 07777, e.mode) << e.path;
      EXPECT_EQ(st.st_mtime, e.mtime) << e.path;
    }
    // Nothing that was left out came back.
    size_t found = 0;
    // Counting everything under root and comparing it with the entries checked shows that nothing
    // excluded or skipped was extracted.
    for (auto it = std::filesystem::recursive_directory_iterator(root);
         it != std::filesystem::recursive_directory_iterator(); ++it)
      ++found;
    EXPECT_EQ(found, seen);
  }

  TempDir tree_;
  TempDir out_;
  std::vector<Expected> expected_;
  std::string archive_;
  int64_t files_ = 0;
};

TEST_F(ReadersTest, GzipTestsTheMember) {
  // gzip -t decompresses the archive and checks it without writing anything.
  const auto r = run("gzip -t " + shellQuote(archive_));
  EXPECT_EQ(r.status, 0) << r.output;
}

TEST_F(ReadersTest, ItsOwnReaderSeesEveryField) {
  // The test reads the saved file rather than the archive in memory, so it checks the same bytes
  // the other readers get.
  std::ifstream in(archive_, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  const auto entries = readTar(gunzip(s.str()));
  ASSERT_EQ(entries.size(), expected_.size());
  int64_t files = 0;
  for (size_t i = 0; i < entries.size(); ++i) {
    const Entry& got = entries[i];
    const Expected& want = expected_[i];
    EXPECT_EQ(got.path, want.path);
    EXPECT_EQ(got.type, want.type) << want.path;
    EXPECT_EQ(got.mode, want.mode) << want.path;
    EXPECT_EQ(got.mtime, want.mtime) << want.path;
    EXPECT_EQ(got.contents, want.contents) << want.path;
    EXPECT_EQ(got.size, static_cast<int64_t>(want.contents.size())) << want.path;
    EXPECT_EQ(got.link, want.link) << want.path;
    files += want.type == '0';
  }
  // The reported count must equal the number of regular files expected.
  EXPECT_EQ(files_, files);
}

TEST_F(ReadersTest, GnuTarListsAndExtracts) {
  // --quoting-style=literal prints non-ASCII names as their bytes, so the listing compares with
  // expected_ directly. -p on extraction keeps the mode bits that expectExtracted checks.
  const auto list = run("tar --quoting-style=literal -tvzf " + shellQuote(archive_));
  ASSERT_EQ(list.status, 0) << list.output;
  const auto names = run("tar --quoting-style=literal -tzf " + shellQuote(archive_));
  std::string want;
  for (const Expected& e : expected_) want += e.path + "\n";
  EXPECT_EQ(names.output, want);
  const auto x = run("mkdir -p " + shellQuote(out_ / "gnu") + " && tar -xpzf " +
                     shellQuote(archive_) + " -C " + shellQuote(out_ / "gnu"));
  ASSERT_EQ(x.status, 0) << x.output;
  expectExtracted(out_ / "gnu");
}

TEST_F(ReadersTest, BsdtarListsAndExtracts) {
  const auto list = run("bsdtar -tvf " + shellQuote(archive_));
  ASSERT_EQ(list.status, 0) << list.output;
  // There is one listing line per entry; bsdtar detects the gzip compression without a flag.
  EXPECT_EQ(std::count(list.output.begin(), list.output.end(), '\n'),
            static_cast<long>(expected_.size()));
  const auto x = run("mkdir -p " + shellQuote(out_ / "bsd") + " && bsdtar -xpf " +
                     shellQuote(archive_) + " -C " + shellQuote(out_ / "bsd"));
  ASSERT_EQ(x.status, 0) << x.output;
  expectExtracted(out_ / "bsd");
}

TEST_F(ReadersTest, PythonTarfileReadsEveryField) {
  // surrogateescape lets name bytes that are no valid UTF-8 pass through unchanged. tarfile gives
  // directory names without a slash, so the script adds one.
  const std::string script =
      "import sys, tarfile\n"
      "out = sys.stdout.buffer\n"
      "with tarfile.open(sys.argv[1], 'r:gz', encoding='utf-8', errors='surrogateescape') as t:\n"
      "    for m in t:\n"
      "        data = t.extractfile(m).read() if m.isreg() else b''\n"
      "        name = m.name + ('/' if m.isdir() else '')\n"
      "        fields = [name, m.type.decode(), '%o' % m.mode, str(m.size), str(m.mtime),\n"
      "                  m.linkname, str(m.uid), str(m.gid), m.uname, m.gname, str(len(data))]\n"
      "        out.write('\\t'.join(fields).encode('utf-8', 'surrogateescape') + b'\\n')\n";
  saveFile(out_ / "read.py", script);
  const auto r =
      run("/usr/bin/python3 " + shellQuote(out_ / "read.py") + " " + shellQuote(archive_));
  ASSERT_EQ(r.status, 0) << r.output;
  std::string want;
  for (const Expected& e : expected_) {
    char mode[16];
    snprintf(mode, sizeof mode, "%o", e.mode);
    // Each line holds the path, typeflag, octal mode, size, mtime, link target, uid 0, gid 0, two
    // empty owner names and the length read. The size is the contents' length, which is 0 for
    // directories and links.
    want += e.path + "\t" + e.type + "\t" + mode + "\t" + std::to_string(e.contents.size()) + "\t" +
            std::to_string(e.mtime) + "\t" + e.link + "\t0\t0\t\t\t" +
            std::to_string(e.contents.size()) + "\n";
  }
  EXPECT_EQ(r.output, want);
}

}  // namespace
