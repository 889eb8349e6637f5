/*
 * Provides the scaffolding for the packing tests: temporary trees that clean themselves up,
 * setting file times, undoing gzip, and reading a tar stream back through libarchive into plain
 * Entry records. It also walks the raw header blocks, runs shell commands with their combined
 * output, and quotes arguments for the shell. A test usually builds a tree or a stream and saves
 * it to a TempDir with saveFile. It then reads the result back with gunzip and readTar, or with
 * run and an external tool, and compares the fields. All checks report through gtest, so a failed
 * read shows up as a test failure and not as an exception.
 */
#pragma once
// Shared helpers of the packing tests: scratch trees, reading an archive back, running tools.

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>
#include <zlib.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace packtest {

// The program sets this at start-up; the tests run the packer in the same setting.
class Utf8Locale : public ::testing::Environment {
 public:
  // C.UTF-8 makes the multibyte conversions in the packer and libarchive treat names as UTF-8
  // bytes.
  void SetUp() override { setlocale(LC_CTYPE, "C.UTF-8"); }
};
// Registering through an inline variable runs at static initialization, before main, so every test
// binary that includes this header gets the locale.
inline ::testing::Environment* const kUtf8Locale =
    ::testing::AddGlobalTestEnvironment(new Utf8Locale);

class TempDir {
 public:
  TempDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "skorra-pack-XXXXXX").string();
    // mkdtemp replaces the XXXXXX in place in the buffer and creates the directory with mode 0700.
    if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
    path_ = tmpl;
    // 0755 lets external tools running as the same user read the tree without depending on the
    // 0700 that mkdtemp gives.
    chmod(path_.c_str(), 0755);
  }
  ~TempDir() {
    // Restricted directories left by a test would stop the removal.
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator(
             path_, std::filesystem::directory_options::skip_permission_denied, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
      // Symbolic links are skipped so that a link to a directory never changes the mode of its
      // target.
      if (it->is_directory(ec) && !it->is_symlink(ec)) chmod(it->path().c_str(), 0755);
    }
    chmod(path_.c_str(), 0755);
    // The error_code form never throws, so a failed cleanup cannot end the test run from a
    // destructor.
    std::filesystem::remove_all(path_, ec);
  }
  const std::string& path() const { return path_; }
  // Joins with a plain "/" and returns a string. Callers pass paths like "a/" and "x/name"
  // straight through.
  std::string operator/(const std::string& rel) const { return path_ + "/" + rel; }

 private:
  std::string path_;
};

inline void writeFile(const std::string& path, const std::string& contents) {
  // Missing parent directories are created with default permissions before the write.
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << contents;
}

inline void setMtime(const std::string& path, time_t sec, long nsec) {
  // The first timespec is the access time and the second the modification time. Both are set to
  // the same value.
  const struct timespec times[2] = {{sec, nsec}, {sec, nsec}};
  // AT_SYMLINK_NOFOLLOW sets a link's own times, not its target's. The ASSERT only returns from
  // this helper.
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

inline std::string gunzip(const std::string& gz) {
  z_stream z{};
  // A window of 31, that is 15 + 16, makes zlib expect a gzip wrapper rather than a zlib one.
  EXPECT_EQ(inflateInit2(&z, 31), Z_OK);
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(gz.data()));
  z.avail_in = static_cast<uInt>(gz.size());
  std::string out;
  std::vector<char> buf(1 << 16);
  int rc;
  do {
    z.next_out = reinterpret_cast<Bytef*>(buf.data());
    z.avail_out = static_cast<uInt>(buf.size());
    rc = inflate(&z, Z_NO_FLUSH);
    out.append(buf.data(), buf.size() - z.avail_out);
  } while (rc == Z_OK);
  EXPECT_EQ(rc, Z_STREAM_END);
  // All input must be used up by the first member, so trailing bytes or a second gzip member fail
  // here.
  EXPECT_EQ(z.avail_in, 0u);
  inflateEnd(&z);
  return out;
}

struct Entry {
  std::string path;
  char type;  // '0' file, '5' directory, '2' symbolic link, '?' other
  unsigned mode;
  int64_t size;
  int64_t mtime;
  long mtimeNsec;
  std::string link;
  int64_t uid, gid;
  std::string uname, gname;
  std::string contents;
};

// The entries of a tar stream, as a tar reader sees them.
inline std::vector<Entry> readTar(const std::string& tar) {
  std::vector<Entry> entries;
  struct archive* a = archive_read_new();
  archive_read_support_format_tar(a);
  EXPECT_EQ(archive_read_open_memory(a, tar.data(), tar.size()), ARCHIVE_OK);
  archive_entry* e;
  int rc;
  while ((rc = archive_read_next_header(a, &e)) == ARCHIVE_OK) {
    Entry x;
    x.path = archive_entry_pathname(e);
    switch (archive_entry_filetype(e)) {
      case AE_IFREG:
        x.type = '0';
        break;
      case AE_IFDIR:
        x.type = '5';
        break;
      case AE_IFLNK:
        x.type = '2';
        break;
      default:
        x.type = '?';
    }
    x.mode = archive_entry_perm(e);
    x.size = archive_entry_size(e);
    x.mtime = archive_entry_mtime(e);
    x.mtimeNsec = archive_entry_mtime_nsec(e);
    // libarchive returns null when an entry has no link or owner name, so those become empty
    // strings.
    x.link = archive_entry_symlink(e) ? archive_entry_symlink(e) : "";
    x.uid = archive_entry_uid(e);
    x.gid = archive_entry_gid(e);
    x.uname = archive_entry_uname(e) ? archive_entry_uname(e) : "";
    x.gname = archive_entry_gname(e) ? archive_entry_gname(e) : "";
    char buf[65536];
    la_ssize_t n;
    while ((n = archive_read_data(a, buf, sizeof buf)) > 0) x.contents.append(buf, n);
    entries.push_back(std::move(x));
  }
  // A loop that ends on anything but ARCHIVE_EOF means a header failed to parse.
  EXPECT_EQ(rc, ARCHIVE_EOF) << archive_error_string(a);
  archive_read_free(a);
  return entries;
}

inline std::vector<std::string> paths(const std::vector<Entry>& entries) {
  std::vector<std::string> out;
  for (const Entry& e : entries) out.push_back(e.path);
  return out;
}

// The raw header blocks: type flag and name field of each, pax headers included.
struct RawHeader {
  char typeflag;
  std::string name;
  std::string magic;
};
inline std::vector<RawHeader> rawHeaders(const std::string& tar) {
  std::vector<RawHeader> out;
  size_t at = 0;
  while (at + 512 <= tar.size()) {
    const std::string block = tar.substr(at, 512);
    // The first all-zero block is taken as the end marker.
    if (block == std::string(512, '\0')) break;
    RawHeader h;
    h.typeflag = block[156];
    // The name stops at its first NUL or at the 100-byte field width.
    h.name = block.substr(0, block.find('\0') < 100 ? block.find('\0') : 100);
    h.magic = block.substr(257, 8);
    out.push_back(h);
    const uint64_t size = std::strtoull(block.substr(124, 12).c_str(), nullptr, 8);
    // The data is skipped in whole blocks, so a pax header's records are passed over like file
    // contents.
    at += 512 + (size + 511) / 512 * 512;
  }
  return out;
}

struct CommandResult {
  int status;
  std::string output;
};
inline CommandResult run(const std::string& command) {
  CommandResult r{-1, ""};
  // stderr goes into the same pipe, so the output holds a tool's warnings and errors as well.
  FILE* p = popen((command + " 2>&1").c_str(), "r");
  if (!p) return r;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) r.output.append(buf, n);
  const int status = pclose(p);
  // A status of -1 marks both a failed popen and a command that ended by signal.
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

inline std::string shellQuote(const std::string& s) {
  std::string out = "'";
  for (char c : s) {
    // Each quote closes the string, adds an escaped quote and reopens: "it's" becomes 'it'\''s'.
    if (c == '\'')
      out += "'\\''";
    else
      out += c;
  }
  return out + "'";
}

inline void saveFile(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary)
      .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace packtest
