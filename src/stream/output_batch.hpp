#pragma once
// Standard output gathered while one network read of a stream is parsed, written out when that
// read is done: one write per read instead of one per line, and no line waits for a later read.

#include <string>
#include <string_view>

namespace skorra::stream {

class OutputBatch {
 public:
  OutputBatch() { text_.reserve(64 * 1024); }

  void line(std::string_view text) {
    text_.append(text);
    text_.push_back('\n');
  }
  void append(std::string_view text) { text_.append(text); }
  // Writes what was gathered to standard output in one system call (more only when the
  // descriptor takes part of it at a time); throws Error when the write fails.
  void flush();

 private:
  std::string text_;
};

}  // namespace skorra::stream
