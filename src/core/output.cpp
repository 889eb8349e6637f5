#include "core/output.hpp"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <streambuf>

#include "core/files.hpp"
#include "text/error.hpp"
#include "text/format.hpp"
#include "text/text.hpp"

namespace skorra {

bool jsonOut = false;

namespace {

[[noreturn]] void stdoutFailed(int err) {
  throw Error("write /dev/stdout: " + systemReason(err));
}

// Puts each piece into stdio's buffer and throws at the write that fails: stdio drops what it
// could not write, so a later flush may succeed and the reason would be lost.
class StdoutBuffer : public std::streambuf {
 protected:
  int_type overflow(int_type c) override {
    if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
    char ch = traits_type::to_char_type(c);
    xsputn(&ch, 1);
    return c;
  }

  std::streamsize xsputn(const char* s, std::streamsize n) override {
    if (std::fwrite(s, 1, static_cast<size_t>(n), stdout) != static_cast<size_t>(n))
      stdoutFailed(errno);
    return n;
  }

  int sync() override {
    if (std::fflush(stdout) != 0) stdoutFailed(errno);
    return 0;
  }
};

// The buffer comes first among the bases, so it exists before the stream is given it. A stream
// that throws on a bad state passes on what its buffer threw.
class StdoutStream : private StdoutBuffer, public std::ostream {
 public:
  StdoutStream() : std::ostream(this) { exceptions(std::ios::badbit); }
};

}  // namespace

void writeStdout(std::string_view text) {
  if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size() || std::fflush(stdout) != 0)
    stdoutFailed(errno);
}

std::ostream& stdoutStream() {
  static StdoutStream stream;
  return stream;
}

void finishStdout() {
  if (std::fflush(stdout) != 0) stdoutFailed(errno);
  // A write that failed where nobody looked (a flush before a program starts, say).
  if (std::ferror(stdout)) stdoutFailed(EIO);
}

void writeStderr(std::string_view text) {
  std::fflush(stdout);
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
}

namespace {

struct Cell {
  std::string_view text;
  size_t width;
  size_t column = 0;  // the width of its column block; only for a cell that a tab ends
};

class Aligner {
 public:
  explicit Aligner(std::string_view text) {
    size_t pos = 0;
    while (pos < text.size()) {
      size_t nl = text.find('\n', pos);
      bool hasNewline = nl != std::string_view::npos;
      std::string_view line = text.substr(pos, (hasNewline ? nl : text.size()) - pos);
      std::vector<Cell> cells;
      size_t start = 0;
      while (true) {
        size_t tab = line.find('\t', start);
        std::string_view cell =
            line.substr(start, tab == std::string_view::npos ? line.size() - start : tab - start);
        cells.push_back({cell, runeCount(cell)});
        if (tab == std::string_view::npos) break;
        start = tab + 1;
      }
      lines_.push_back(std::move(cells));
      newline_.push_back(hasNewline);
      pos = hasNewline ? nl + 1 : text.size();
    }
  }

  std::string run() {
    measure();
    std::string out;
    for (size_t i = 0; i < lines_.size(); ++i) {
      const auto& cells = lines_[i];
      for (size_t j = 0; j < cells.size(); ++j) {
        out += cells[j].text;
        if (j + 1 < cells.size()) out.append(cells[j].column - cells[j].width, ' ');
      }
      if (newline_[i]) out += '\n';
    }
    return out;
  }

 private:
  static constexpr size_t kPadding = 2;

  // A column block is a run of consecutive lines that all have a tab-ended cell in that column;
  // its cells share the widest one's width plus the padding. A line with a cell in some column
  // has one in every column to its left, so the blocks of a column nest inside those of the
  // column before it, and one pass over the lines with a stack of open blocks finds them all,
  // however many columns a line has.
  void measure() {
    struct Open {
      size_t first;  // the block's first line
      size_t width;
    };
    std::vector<Open> open;  // one per column, left to right
    for (size_t i = 0; i <= lines_.size(); ++i) {
      const size_t columns = i < lines_.size() ? lines_[i].size() - 1 : 0;
      // This line ends the blocks of the columns it lacks.
      while (open.size() > columns) {
        const size_t c = open.size() - 1;
        for (size_t k = open.back().first; k < i; ++k) lines_[k][c].column = open.back().width;
        open.pop_back();
      }
      if (i == lines_.size()) break;
      while (open.size() < columns) open.push_back({i, 0});
      for (size_t c = 0; c < columns; ++c)
        open[c].width = std::max(open[c].width, lines_[i][c].width + kPadding);
    }
  }

  std::vector<std::vector<Cell>> lines_;
  std::vector<bool> newline_;
};

}  // namespace

std::string alignColumns(std::string_view text) {
  return Aligner(text).run();
}

std::string tableText(std::string_view header, const std::vector<std::vector<std::string>>& rows) {
  std::string text(header);
  text += '\n';
  for (const auto& row : rows) {
    text += join(row, "\t");
    text += '\n';
  }
  return alignColumns(text);
}

void table(std::string_view header, const std::vector<std::vector<std::string>>& rows) {
  writeStdout(tableText(header, rows));
}

std::string humanBytes(int64_t n) {
  if (n > 1048576) return strf("%.1f MB", static_cast<double>(n) / 1048576.0);
  if (n > 1024) return strf("%.1f KB", static_cast<double>(n) / 1024.0);
  return strf("%lld B", static_cast<long long>(n));
}

}  // namespace skorra
