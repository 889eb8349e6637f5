#include "core/output.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "core/files.hpp"
#include "text/error.hpp"
#include "text/format.hpp"
#include "text/text.hpp"

namespace skorra {

bool jsonOut = false;

void writeStdout(std::string_view text) {
  if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size() || std::fflush(stdout) != 0)
    throw Error("write /dev/stdout: " + systemReason(errno));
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
    format(0, lines_.size());
    return std::move(out_);
  }

 private:
  static constexpr size_t kPadding = 2;

  void writeLines(size_t from, size_t to) {
    for (size_t i = from; i < to; ++i) {
      const auto& cells = lines_[i];
      for (size_t j = 0; j < cells.size(); ++j) {
        out_ += cells[j].text;
        // Inside a block every cell but a line's last has a column width.
        if (j < widths_.size()) out_.append(widths_[j] - cells[j].width, ' ');
      }
      if (newline_[i]) out_ += '\n';
    }
  }

  // Column blocks: consecutive lines that have a tab-terminated cell in this column share its
  // width; columns to the right are formatted within each block.
  void format(size_t line0, size_t line1) {
    size_t column = widths_.size();
    for (size_t cur = line0; cur < line1; ++cur) {
      if (column + 1 >= lines_[cur].size()) continue;
      writeLines(line0, cur);
      line0 = cur;
      size_t width = 0;
      for (; cur < line1; ++cur) {
        if (column + 1 >= lines_[cur].size()) break;
        width = std::max(width, lines_[cur][column].width + kPadding);
      }
      widths_.push_back(width);
      format(line0, cur);
      widths_.pop_back();
      line0 = cur;
      // The line that ended the block has no cell in this column: skipping it is safe.
      if (cur >= line1) break;
    }
    writeLines(line0, line1);
  }

  std::vector<std::vector<Cell>> lines_;
  std::vector<bool> newline_;
  std::vector<size_t> widths_;
  std::string out_;
};

}  // namespace

std::string alignColumns(std::string_view text) {
  return Aligner(text).run();
}

void table(std::string_view header, const std::vector<std::vector<std::string>>& rows) {
  std::string text(header);
  text += '\n';
  for (const auto& row : rows) {
    text += join(row, "\t");
    text += '\n';
  }
  std::string aligned = alignColumns(text);
  std::fwrite(aligned.data(), 1, aligned.size(), stdout);
  std::fflush(stdout);
}

std::string humanBytes(int64_t n) {
  if (n > 1048576) return strf("%.1f MB", static_cast<double>(n) / 1048576.0);
  if (n > 1024) return strf("%.1f KB", static_cast<double>(n) / 1024.0);
  return strf("%lld B", static_cast<long long>(n));
}

}  // namespace skorra
