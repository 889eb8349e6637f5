// The archive read back by the tools the platform may use: gzip, GNU tar, bsdtar and Python's
// tarfile, on a tree with every kind of entry and name the packer has to handle.

#include <sys/stat.h>

#include <algorithm>
#include <sstream>

#include "pack/pack.hpp"
#include "pack_test_support.hpp"

namespace {

using namespace packtest;

// One row of what the packer must produce. A test compares it field by field with an archive
// entry, in walk order.
struct Expected {
  std::string path;  // as archived; directories end in "/"
  // The ustar type flag: '0' file, '5' directory, '2' symbolic link.
  char type;
  unsigned mode;
  int64_t mtime;
  std::string contents;  // files
  std::string link;      // links
};

class ReadersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // These lengths push the path, the name and the link target past the 100-byte ustar fields, so
    // the packer must use its long-name handling.
    const std::string longDir(150, 'L');
    const std::string longFile = longDir + "/" + std::string(150, 'M');
    const std::string longName(120, 'N');
    const std::string longTarget = std::string(120, 'T') + "/end";

    file(".gitignore", "*.log\n.cache/\n", 0644);
    // keep.log is expected in the archive although .gitignore matches *.log. The negation in this
    // file, with its CRLF line ending, must therefore take effect.
    file(".skorraignore", "!keep.log\r\n", 0644);
    file("keep.log", "kept\n", 0644);
    // Files made with writeFile are never recorded in expected_. The ignored log, the .cache entry
    // and both .git directories must therefore be left out of the archive.
    writeFile(tree_ / "drop.log", "dropped");
    writeFile(tree_ / ".cache/x", "cached");
    writeFile(tree_ / "a/.git/config", "[core]");
    writeFile(tree_ / "a/b/.git/HEAD", "ref");
    // The directory already exists from the .git write above. The call only sets its mode and
    // records it.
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
    // The FIFO is not recorded either, so it must be left out; expectExtracted's count would catch
    // it.
    mkfifo((tree_ / "fifo").c_str(), 0644);
    file("setuid", "#!/bin/sh\n", 04755);
    dir("sticky/", 01777);
    file("subsec", "s", 0644);

    // Times last, children before parents, since creating a child touches its directory.
    for (auto it = expected_.rbegin(); it != expected_.rend(); ++it) {
      std::string p = it->path;
      if (p.back() == '/') p.pop_back();
      if (p == "subsec") {
        // The expected time is 1600000001: 1600000000.7 goes to the nearest second, while the .25
        // of every other entry falls back to the whole second.
        setMtime(tree_ / p, 1600000000, 700000000);
        it->mtime = 1600000001;
      } else {
        // The offset counts from the last recorded entry. "sticky/" is one before "subsec", so it
        // gets 1500000001, and ".gitignore", recorded first, gets the largest value.
        setMtime(tree_ / p, 1500000000 + static_cast<time_t>(it - expected_.rbegin()), 250000000);
        it->mtime = 1500000000 + (it - expected_.rbegin());
      }
    }
    // Entries were recorded in creation order. The tests compare by position, so expected_ must be
    // in the packer's walk order.
    std::sort(expected_.begin(), expected_.end(), [](const Expected& a, const Expected& b) {
      return walkKey(a.path) < walkKey(b.path);
    });

    const auto result = skorra::pack::packDir(tree_.path());
    files_ = result.files;
    archive_ = out_ / "upload.tar.gz";
    saveFile(archive_, result.archive);
  }

  // Walk order: byte order of names within a directory, a directory before its contents. Sorting
  // paths with "/" as the lowest byte gives that.
  static std::string walkKey(std::string p) {
    // Without this, a directory "a/" would sort as "a/", not "a", and would not come before "a/b".
    if (!p.empty() && p.back() == '/') p.pop_back();
    // Example: "a" < "a\x01b" < "a.txt". Plain byte order would put "a.txt" before "a/b", because
    // '.' is below '/'.
    for (char& c : p)
      if (c == '/') c = '\x01';
    return p;
  }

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
    // A link's mode is recorded as 0777 for the header checks. expectExtracted skips it.
    expected_.push_back({rel, '2', 0777, 0, "", target});
  }

  // Compares a tree extracted by a tool with what was packed.
  void expectExtracted(const std::string& root) {
    size_t seen = 0;
    for (const Expected& e : expected_) {
      std::string p = root + "/" + e.path;
      // lstat on a path with a trailing slash would follow a link. Dropping the slash makes each
      // check see the entry itself.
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
          // readlink does not add a NUL and returns -1 on failure. The clamp to zero then leaves
          // an empty target that fails the comparison.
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
    // The iterator does not follow symbolic links by default, so links/to-dir is counted once and
    // not descended.
    for (auto it = std::filesystem::recursive_directory_iterator(root);
         it != std::filesystem::recursive_directory_iterator(); ++it)
      ++found;
    // Every excluded or unsupported entry that came back would raise found above seen.
    EXPECT_EQ(found, seen);
  }

  TempDir tree_;
  TempDir out_;
  std::vector<Expected> expected_;
  std::string archive_;
  // The packer's count of regular files, checked against expected_.
  int64_t files_ = 0;
};

TEST_F(ReadersTest, GzipTestsTheMember) {
  // gzip -t reads the member to its end and checks its CRC and length.
  const auto r = run("gzip -t " + shellQuote(archive_));
  EXPECT_EQ(r.status, 0) << r.output;
}

TEST_F(ReadersTest, ItsOwnReaderSeesEveryField) {
  std::ifstream in(archive_, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  const auto entries = readTar(gunzip(s.str()));
  // Entries are compared by index, so the archive must follow walk order exactly, with no extra or
  // missing entries.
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
  // Only type '0' entries count toward the packer's file total.
  EXPECT_EQ(files_, files);
}

TEST_F(ReadersTest, GnuTarListsAndExtracts) {
  // Literal quoting makes GNU tar print UTF-8 names as raw bytes, so they match expected_ byte for
  // byte.
  const auto list = run("tar --quoting-style=literal -tvzf " + shellQuote(archive_));
  ASSERT_EQ(list.status, 0) << list.output;
  const auto names = run("tar --quoting-style=literal -tzf " + shellQuote(archive_));
  std::string want;
  for (const Expected& e : expected_) want += e.path + "\n";
  EXPECT_EQ(names.output, want);
  // -p restores modes, including set-user-ID and sticky bits, which expectExtracted compares with
  // & 07777.
  const auto x = run("mkdir -p " + shellQuote(out_ / "gnu") + " && tar -xpzf " +
                     shellQuote(archive_) + " -C " + shellQuote(out_ / "gnu"));
  ASSERT_EQ(x.status, 0) << x.output;
  expectExtracted(out_ / "gnu");
}

TEST_F(ReadersTest, BsdtarListsAndExtracts) {
  const auto list = run("bsdtar -tvf " + shellQuote(archive_));
  ASSERT_EQ(list.status, 0) << list.output;
  // Each entry takes one line of the verbose listing, so the newline count must equal the number
  // of entries.
  EXPECT_EQ(std::count(list.output.begin(), list.output.end(), '\n'),
            static_cast<long>(expected_.size()));
  const auto x = run("mkdir -p " + shellQuote(out_ / "bsd") + " && bsdtar -xpf " +
                     shellQuote(archive_) + " -C " + shellQuote(out_ / "bsd"));
  ASSERT_EQ(x.status, 0) << x.output;
  expectExtracted(out_ / "bsd");
}

TEST_F(ReadersTest, PythonTarfileReadsEveryField) {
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
    // The expected line shows owners as 0 and 0 with empty names. The size column is the content
    // length, which is 0 for directories and links.
    want += e.path + "\t" + e.type + "\t" + mode + "\t" + std::to_string(e.contents.size()) + "\t" +
            std::to_string(e.mtime) + "\t" + e.link + "\t0\t0\t\t\t" +
            std::to_string(e.contents.size()) + "\n";
  }
  EXPECT_EQ(r.output, want);
}

}  // namespace
