#pragma once
// How results look: JSON for machines, aligned tables and sizes for people.

#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "json/record.hpp"

namespace skorra {

// The value of the root's "json" flag, set while the command line is parsed.
extern bool jsonOut;

// Writes text to standard output; throws Error when the write fails.
void writeStdout(std::string_view text);
// Standard output as a stream, for the texts of the command-line layer (help, version,
// completion): a write or flush that fails throws the same Error as writeStdout.
std::ostream& stdoutStream();
// The last flush of standard output before the process ends; throws Error when it fails or an
// earlier write to it failed unreported.
void finishStdout();
// Writes a progress line or note to standard error after flushing standard output, so the two
// keep their order on a shared terminal. A failed write is not an error of the command.
void writeStderr(std::string_view text);

// Prints a value as two-space indented JSON and a newline on standard output.
template <class T>
void printJSON(const T& value) {
  std::string text = json::encodeIndented(value);
  text += '\n';
  writeStdout(text);
}

// Prints a tab-separated header and rows as aligned columns (elastic tabstops: minimum width 0,
// padding 2, blanks; widths in code points; text after a line's last tab is not aligned).
void table(std::string_view header, const std::vector<std::vector<std::string>>& rows);
// The text that table() prints.
std::string tableText(std::string_view header, const std::vector<std::vector<std::string>>& rows);
// The aligned text of tab-separated lines (each ending in "\n").
std::string alignColumns(std::string_view text);

// "%d B", "%.1f KB" or "%.1f MB" in powers of two.
std::string humanBytes(int64_t n);

}  // namespace skorra
