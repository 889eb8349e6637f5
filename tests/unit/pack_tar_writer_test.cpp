// The tar headers of the upload archive: octal ustar fields always, a pax extended header only
// where a field cannot hold its value, and every reader the platform may use agreeing on what
// the headers say, at the edges of each field.

#include "pack/tar_writer.hpp"

#include <map>
#include <sstream>

#include "pack_test_support.hpp"

namespace {

using namespace packtest;
using skorra::pack::appendTarHeader;
using skorra::pack::kTarBlock;
using skorra::pack::kTarEndBytes;
using skorra::pack::TarEntry;
using skorra::pack::tarPadding;
using Type = TarEntry::Type;
using Records = std::map<std::string, std::string>;

// With a file time of 2^31 the field holds "20000000000", one bit past the signed 32-bit range.
constexpr int64_t k2To31 = int64_t{1} << 31;
constexpr int64_t kOctalMax = 8589934591;  // 0o77777777777

// Defaults: an empty 0644 file whose time 1700000000 appears in the ustar field as the octal
// "14524770400".
TarEntry file(std::string path, int64_t size = 0, int64_t mtime = 1700000000) {
  TarEntry e;
  e.path = std::move(path);
  e.type = Type::File;
  e.mode = 0644;
  e.size = size;
  e.mtime = mtime;
  return e;
}
TarEntry dir(std::string path) {
  TarEntry e = file(std::move(path));
  e.type = Type::Directory;
  e.mode = 0755;
  return e;
}
TarEntry link(std::string path, std::string target) {
  TarEntry e = file(std::move(path));
  e.type = Type::Symlink;
  e.mode = 0777;
  e.linkTarget = std::move(target);
  return e;
}

// A field's bytes up to its first NUL.
std::string text(const std::string& block, size_t offset, size_t width) {
  // A field filled to its width has no NUL. find then returns npos and the whole field is kept.
  const std::string f = block.substr(offset, width);
  return f.substr(0, f.find('\0'));
}

struct Header {
  Records pax;  // the extended header's records; empty without one
  // The pax header's own 512-byte ustar block. It is empty when there is no extended header.
  std::string paxBlock;
  std::string ustar;  // the ustar block
};

Header parse(const std::string& bytes) {
  Header h;
  size_t at = 0;
  // A header counts as pax only when the first block's type flag is 'x' and more blocks follow it.
  if (bytes.size() > kTarBlock && bytes[156] == 'x') {
    h.paxBlock = bytes.substr(0, kTarBlock);
    // The pax block's size field gives the length of the records that follow, before padding.
    const size_t size = std::stoull(text(h.paxBlock, 124, 12), nullptr, 8);
    const std::string records = bytes.substr(kTarBlock, size);
    for (size_t r = 0; r < records.size();) {
      const size_t space = records.find(' ', r);
      const size_t length = std::stoul(records.substr(r, space - r));
      // A record is "<length> <key>=<value>\n", and its length covers the digits, the space and
      // the newline. For "12 mtime=-1\n", r=0 and space=2, so substr(3, 8) gives "mtime=-1".
      const std::string record = records.substr(space + 1, r + length - space - 2);
      EXPECT_EQ(records[r + length - 1], '\n') << "record at " << r;
      const size_t eq = record.find('=');
      h.pax[record.substr(0, eq)] = record.substr(eq + 1);
      r += length;
    }
    // The records are padded to whole blocks. For 30 bytes of records the ustar block starts at
    // 512 + 512.
    at = kTarBlock + (size + kTarBlock - 1) / kTarBlock * kTarBlock;
  }
  h.ustar = bytes.substr(at);
  // Whatever is left after the pax part must be exactly one ustar block.
  EXPECT_EQ(h.ustar.size(), kTarBlock);
  return h;
}

Header headerOf(const TarEntry& e) {
  std::string bytes;
  appendTarHeader(e, bytes);
  return parse(bytes);
}

// Every numeric field is octal digits filling all but its last byte, then a NUL; the checksum is
// six digits, a NUL and a blank, and adds up.
void expectOctalFields(const std::string& block) {
  const struct {
    const char* name;
    size_t offset, width;
  } numeric[] = {{"mode", 100, 8},   {"uid", 108, 8},      {"gid", 116, 8},     {"size", 124, 12},
                 {"mtime", 136, 12}, {"devmajor", 329, 8}, {"devminor", 337, 8}};
  for (const auto& f : numeric) {
    const std::string v = block.substr(f.offset, f.width);
    // The first non-octal byte must be the last one. Leading zeros fill the field, so "0000644"
    // and a NUL make the 8-byte mode.
    EXPECT_EQ(v.find_first_not_of("01234567"), f.width - 1) << f.name << " \"" << v << "\"";
    EXPECT_EQ(v.back(), '\0') << f.name;
  }
  const std::string sum = block.substr(148, 8);
  EXPECT_EQ(sum.find_first_not_of("01234567"), 6u) << sum;
  EXPECT_EQ(sum.substr(6), std::string("\0 ", 2));
  unsigned want = 0;
  for (size_t i = 0; i < kTarBlock; ++i)
    want += (i >= 148 && i < 156) ? ' ' : static_cast<unsigned char>(block[i]);
  EXPECT_EQ(std::stoul(sum.substr(0, 6), nullptr, 8), want);
  // The POSIX magic "ustar" with a NUL, then version "00". Split literals stop the "\0" from
  // running into the digits.
  EXPECT_EQ(block.substr(257, 8), std::string("ustar\0"
                                              "00",
                                              8));
}

TEST(TarWriter, PaxRecordsOnlyWhereTheUstarFieldCannotHoldTheValue) {
  const std::string n100(100, 'n');
  const std::string p155(155, 'p');
  const std::string t100(100, 't');
  struct Case {
    const char* what;
    TarEntry entry;
    Records pax;
    std::string name, prefix, size, mtime, linkname;
  };
  // Each case gives the expected pax records and the text of the ustar fields. A field whose value
  // went to pax holds a fallback: zeros for numbers, and the first 100 bytes for names.
  const Case cases[] = {
      {"plain file", file("a.txt", 5), {}, "a.txt", "", "00000000005", "14524770400", ""},
      {"time 2^31", file("t", 0, k2To31), {}, "t", "", "00000000000", "20000000000", ""},
      {"largest octal time",
       file("t", 0, kOctalMax),
       {},
       "t",
       "",
       "00000000000",
       "77777777777",
       ""},
      {"time past the octal field",
       file("t", 0, kOctalMax + 1),
       {{"mtime", "8589934592"}},
       "t",
       "",
       "00000000000",
       "00000000000",
       ""},
      {"time before 1970",
       file("t", 0, -1),
       {{"mtime", "-1"}},
       "t",
       "",
       "00000000000",
       "00000000000",
       ""},
      {"largest octal size", file("s", kOctalMax), {}, "s", "", "77777777777", "14524770400", ""},
      {"size past the octal field",
       file("s", kOctalMax + 1),
       {{"size", "8589934592"}},
       "s",
       "",
       "00000000000",
       "14524770400",
       ""},
      {"100-byte name", file(n100), {}, n100, "", "00000000000", "14524770400", ""},
      {"101-byte name without a slash",
       file(n100 + "x"),
       {{"path", n100 + "x"}},
       n100,
       "",
       "00000000000",
       "14524770400",
       ""},
      {"256 bytes as prefix and name",
       file(p155 + "/" + n100),
       {},
       n100,
       p155,
       "00000000000",
       "14524770400",
       ""},
      {"257 bytes",
       file(p155 + "/" + n100 + "x"),
       {{"path", p155 + "/" + n100 + "x"}},
       p155.substr(0, 100),
       "",
       "00000000000",
       "14524770400",
       ""},
      {"156-byte prefix",
       file(p155 + "p/" + std::string(99, 'n')),
       {{"path", p155 + "p/" + std::string(99, 'n')}},
       p155.substr(0, 100),
       "",
       "00000000000",
       "14524770400",
       ""},
      {"directory of 100 bytes with its slash",
       dir(std::string(99, 'd')),
       {},
       std::string(99, 'd') + "/",
       "",
       "00000000000",
       "14524770400",
       ""},
      {"directory of 101 bytes with its slash",
       dir(n100),
       {{"path", n100 + "/"}},
       n100,
       "",
       "00000000000",
       "14524770400",
       ""},
      {"directory split before its last name",
       dir(std::string(60, 'p') + "/" + std::string(99, 'q')),
       {},
       std::string(99, 'q') + "/",
       std::string(60, 'p'),
       "00000000000",
       "14524770400",
       ""},
      {"name that is not ASCII",
       file("données/été.txt"),
       {{"path", "données/été.txt"}},
       "données/été.txt",
       "",
       "00000000000",
       "14524770400",
       ""},
      {"name that is not UTF-8",
       file("bad\xff.txt"),
       {{"hdrcharset", "BINARY"}, {"path", "bad\xff.txt"}},
       "bad\xff.txt",
       "",
       "00000000000",
       "14524770400",
       ""},
      {"100-byte link target", link("l", t100), {}, "l", "", "00000000000", "14524770400", t100},
      {"101-byte link target",
       link("l", t100 + "x"),
       {{"linkpath", t100 + "x"}},
       "l",
       "",
       "00000000000",
       "14524770400",
       t100},
      {"link target that is not ASCII",
       link("l", "../été"),
       {{"linkpath", "../été"}},
       "l",
       "",
       "00000000000",
       "14524770400",
       "../été"},
      {"a link that is too long in every way",
       [&] {
         // A 201-byte path with a 100-byte final name, a 101-byte non-UTF-8 target and a negative
         // time. The case checks that each overflow gets its own record in one extended header.
         TarEntry e = link(n100 + "/" + n100 + "x", t100 + "\xfe");
         e.mtime = -86400;
         return e;
       }(),
       {{"hdrcharset", "BINARY"},
        {"path", n100 + "/" + n100 + "x"},
        {"linkpath", t100 + "\xfe"},
        {"mtime", "-86400"}},
       n100,
       "",
       "00000000000",
       "00000000000",
       t100},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Header h = headerOf(c.entry);
    // Comparing whole maps also proves no extra record, such as an mtime for a time that fits, is
    // written.
    EXPECT_EQ(h.pax, c.pax);
    EXPECT_EQ(text(h.ustar, 0, 100), c.name);
    EXPECT_EQ(text(h.ustar, 345, 155), c.prefix);
    EXPECT_EQ(text(h.ustar, 124, 12), c.size);
    EXPECT_EQ(text(h.ustar, 136, 12), c.mtime);
    EXPECT_EQ(text(h.ustar, 157, 100), c.linkname);
    expectOctalFields(h.ustar);
    // The pax block itself must be a valid ustar block with typeflag 'x'.
    if (!h.paxBlock.empty()) {
      expectOctalFields(h.paxBlock);
      EXPECT_EQ(h.paxBlock[156], 'x');
    }
  }
}

TEST(TarWriter, UstarFieldsCarryTypeModeAndNoOwner) {
  struct Case {
    const char* what;
    TarEntry entry;
    char type;
    std::string mode;
  };
  TarEntry setuid = file("x");
  setuid.mode = 04755;
  TarEntry sticky = dir("tmp");
  sticky.mode = 01777;
  const Case cases[] = {{"file", file("f"), '0', "0000644"},
                        {"directory", dir("d"), '5', "0000755"},
                        {"link", link("l", "f"), '2', "0000777"},
                        {"set-user-ID", setuid, '0', "0004755"},
                        {"sticky directory", sticky, '5', "0001777"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Header h = headerOf(c.entry);
    EXPECT_TRUE(h.pax.empty());
    EXPECT_EQ(h.ustar[156], c.type);
    // Seven octal digits and a NUL keep the set-user-ID and sticky bits, for example "0004755".
    EXPECT_EQ(text(h.ustar, 100, 8), c.mode);
    // Owner IDs are always zero and the owner names empty, whatever the local user is.
    EXPECT_EQ(text(h.ustar, 108, 8), "0000000");
    EXPECT_EQ(text(h.ustar, 116, 8), "0000000");
    EXPECT_EQ(text(h.ustar, 265, 32), "");
    EXPECT_EQ(text(h.ustar, 297, 32), "");
  }
  // Only a file has a size.
  TarEntry d = dir("d");
  d.size = 99;
  // The writer ignores a directory's size of 99 and writes zero.
  EXPECT_EQ(text(headerOf(d).ustar, 124, 12), "00000000000");
}

TEST(TarWriter, PaddingFillsTheLastBlock) {
  const struct {
    int64_t size;
    size_t padding;
  } cases[] = {{0, 0}, {1, 511}, {511, 1}, {512, 0}, {513, 511}, {kOctalMax + 1, 0}};
  for (const auto& c : cases) EXPECT_EQ(tarPadding(c.size), c.padding) << "size " << c.size;
}

// A whole stream at the edges of every field, read back by each tool.
class TarReadersTest : public ::testing::Test {
 protected:
  struct Item {
    TarEntry entry;
    std::string contents;
  };

  void SetUp() override {
    const std::string n100(100, 'n');
    const std::string p155(155, 'p');
    // Each item sits at an edge of a field: times at 0, 2^31, the octal limit and just past it,
    // and before 1970. Names sit at 100 bytes, at 101, split at 256 and at 257. There are also a
    // split directory, a non-ASCII name, two link targets, and contents of exactly two blocks.
    items_ = {
        {file("empty", 0, 0), ""},
        {file("t-2^31", 3, k2To31), "abc"},
        {file("t-octal-max", 1, kOctalMax), "x"},
        {file("t-past-octal", 1, kOctalMax + 1), "y"},
        {file("t-before-1970", 2, -1), "zz"},
        {file("t-1901", 1, -2147483648), "w"},
        {dir("d"), ""},
        {file(n100, 4), "name"},
        {file(n100 + "x", 4), "pax!"},
        {file(p155 + "/" + n100, 5), "split"},
        {file(p155 + "/" + n100 + "x", 7), "too big"},
        {dir(std::string(60, 'p') + "/" + std::string(99, 'q')), ""},
        {file("données/été.txt", 6), "l'été"},
        {link("to-long", std::string(150, 't') + "/end"), ""},
        {link("to-100", std::string(100, 'u')), ""},
        {file("blocks", 1024), std::string(1024, 'b')},
    };
    std::string tar;
    for (Item& i : items_) {
      // The header size is set from the contents, so the header always agrees with the bytes that
      // follow, whatever size file() was given.
      if (i.entry.type == Type::File) i.entry.size = static_cast<int64_t>(i.contents.size());
      appendTarHeader(i.entry, tar);
      tar += i.contents;
      tar.append(tarPadding(i.entry.size), '\0');
    }
    // The stream must end with kTarEndBytes of zeros so readers see the end of the archive.
    tar.append(kTarEndBytes, '\0');
    tar_ = tar;
    path_ = out_ / "edges.tar";
    saveFile(path_, tar);
  }

  std::string nameOf(const Item& i) const {
    // Directories are named with a trailing slash in the archive, so the expected name adds one.
    return i.entry.path + (i.entry.type == Type::Directory ? "/" : "");
  }

  TempDir out_;
  std::vector<Item> items_;
  std::string tar_;
  std::string path_;
};

TEST_F(TarReadersTest, LibarchiveReadsEveryField) {
  // readTar reads through libarchive, so this checks how that library reads the pax and ustar
  // fields.
  const auto entries = readTar(tar_);
  ASSERT_EQ(entries.size(), items_.size());
  for (size_t k = 0; k < items_.size(); ++k) {
    const Item& want = items_[k];
    SCOPED_TRACE(nameOf(want));
    EXPECT_EQ(entries[k].path, nameOf(want));
    EXPECT_EQ(entries[k].mtime, want.entry.mtime);
    EXPECT_EQ(entries[k].mode, want.entry.mode);
    EXPECT_EQ(entries[k].link, want.entry.linkTarget);
    EXPECT_EQ(entries[k].contents, want.contents);
  }
}

TEST_F(TarReadersTest, PythonTarfileReadsEveryField) {
  const std::string script =
      "import sys, tarfile\n"
      "out = sys.stdout.buffer\n"
      "with tarfile.open(sys.argv[1], 'r:', encoding='utf-8', errors='surrogateescape') as t:\n"
      "    for m in t:\n"
      "        data = t.extractfile(m).read() if m.isreg() else b''\n"
      "        name = m.name + ('/' if m.isdir() else '')\n"
      "        fields = [name, m.type.decode(), '%o' % m.mode, str(m.size), str(int(m.mtime)),\n"
      "                  m.linkname, data.decode()]\n"
      "        out.write('\\t'.join(fields).encode('utf-8', 'surrogateescape') + b'\\n')\n";
  saveFile(out_ / "read.py", script);
  const auto r = run("/usr/bin/python3 " + shellQuote(out_ / "read.py") + " " + shellQuote(path_));
  ASSERT_EQ(r.status, 0) << r.output;
  std::string want;
  for (const Item& i : items_) {
    const char type = i.entry.type == Type::File        ? '0'
                      : i.entry.type == Type::Directory ? '5'
                                                        : '2';
    char mode[16];
    snprintf(mode, sizeof mode, "%o", i.entry.mode);
    want += nameOf(i) + "\t" + type + "\t" + mode + "\t" + std::to_string(i.contents.size()) +
            "\t" + std::to_string(i.entry.mtime) + "\t" + i.entry.linkTarget + "\t" + i.contents +
            "\n";
  }
  EXPECT_EQ(r.output, want);
}

TEST_F(TarReadersTest, GnuTarListsEveryEntryWithoutComplaint) {
  const auto names = run("tar --quoting-style=literal -tf " + shellQuote(path_));
  ASSERT_EQ(names.status, 0) << names.output;
  std::string want;
  for (const Item& i : items_) want += nameOf(i) + "\n";
  EXPECT_EQ(names.output, want);
  // The verbose listing reads every time and size; "@" and UTC make its dates comparable.
  const auto list = run("TZ=UTC tar --quoting-style=literal --full-time -tvf " + shellQuote(path_));
  ASSERT_EQ(list.status, 0) << list.output;
  // run merges stderr into the output, so any warning from tar would show as "tar:".
  EXPECT_EQ(list.output.find("tar:"), std::string::npos) << list.output;
  for (const char* date : {"1970-01-01 00:00:00 empty", "2038-01-19 03:14:08 t-2^31",
                           "2242-03-16 12:56:31 t-octal-max", "2242-03-16 12:56:32 t-past-octal",
                           "1969-12-31 23:59:59 t-before-1970", "1901-12-13 20:45:52 t-1901"})
    EXPECT_NE(list.output.find(date), std::string::npos) << date << "\n" << list.output;
}

TEST_F(TarReadersTest, BsdtarExtractsEveryEntry) {
  const auto x = run("mkdir -p " + shellQuote(out_ / "x") + " && bsdtar -xpf " + shellQuote(path_) +
                     " -C " + shellQuote(out_ / "x"));
  ASSERT_EQ(x.status, 0) << x.output;
  for (const Item& i : items_) {
    SCOPED_TRACE(nameOf(i));
    struct stat st;
    // Paths are checked without the directory slash, so lstat sees the entry itself.
    ASSERT_EQ(lstat((out_ / "x/" + i.entry.path).c_str(), &st), 0);
    if (i.entry.type == Type::Symlink) {
      std::string target(4096, '\0');
      target.resize(std::max<ssize_t>(
          0, readlink((out_ / "x/" + i.entry.path).c_str(), target.data(), target.size())));
      EXPECT_EQ(target, i.entry.linkTarget);
      continue;
    }
    // Link times are skipped above, and a directory's time is checked like a file's.
    EXPECT_EQ(st.st_mtime, i.entry.mtime);
    if (i.entry.type == Type::File) {
      std::ifstream in(out_ / "x/" + i.entry.path, std::ios::binary);
      std::stringstream s;
      s << in.rdbuf();
      EXPECT_EQ(s.str(), i.contents);
    }
  }
}

}  // namespace
