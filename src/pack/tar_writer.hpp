#pragma once
// The tar side of the upload archive: POSIX ustar headers, with a pax extended header in front of
// an entry only when one of its fields does not fit, written straight into a byte sink. The
// stream ends with two zero blocks and is not padded to a record size.

#include <sys/types.h>

#include <cstdint>
#include <exception>
#include <functional>
#include <string>
#include <string_view>

struct archive;

namespace skorra::pack {

struct TarEntry {
  enum class Type { File, Directory, Symlink };
  std::string path;  // relative, "/"-separated; a directory gets its trailing "/" from the writer
  Type type = Type::File;
  unsigned mode = 0;  // permission bits with set-user-ID, set-group-ID and sticky
  int64_t size = 0;   // files only
  int64_t mtime = 0;  // whole seconds
  std::string linkTarget;
};

class TarWriter {
 public:
  using Sink = std::function<void(std::string_view)>;

  explicit TarWriter(Sink sink);
  ~TarWriter();
  TarWriter(const TarWriter&) = delete;
  TarWriter& operator=(const TarWriter&) = delete;

  // Each throws skorra::Error with the writer's text, or rethrows what the sink threw.
  void writeHeader(const TarEntry& entry);
  void writeData(std::string_view bytes);
  void close();

 private:
  [[noreturn]] void fail();
  static ssize_t onWrite(struct archive*, void* self, const void* buffer, size_t length);

  Sink sink_;
  struct archive* archive_;
  std::exception_ptr sinkError_;
  bool closed_ = false;
  bool discarding_ = false;
};

}  // namespace skorra::pack
