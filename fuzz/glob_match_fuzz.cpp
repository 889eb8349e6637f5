// The ignore matcher against the expressions its patterns stand for, run by a regular-expression
// engine: for any pattern list and path both must decide alike, the list-at-once Matcher must
// agree with match(), and one leading "/" of the path must make no difference.
//
// Input: pattern lines and the path, separated by NUL bytes; the last piece is the path.
//
// The engine reads UTF-8 and matches no stray byte at all, while the matcher counts a stray byte
// as one character that only the same stray byte matches; both sides of the engine's input
// therefore get every stray byte replaced by a private-use character of its own (U+F700 + byte),
// which the fuzzer's input may also contain: such inputs are skipped.
#include <re2/re2.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "../tests/support/glob_regex_oracle.hpp"
#include "glob/glob.hpp"

namespace {

using namespace glob_oracle;

// The decision of the engine; false in *usable when an expression is too big for it.
bool oracle(const std::vector<std::string>& lines, std::string_view rawPath, bool* usable) {
  std::string path = forEngine(rawPath);
  if (!path.empty() && path.front() == '/') path.erase(0, 1);
  bool result = false;
  RE2::Options options;
  options.set_log_errors(false);
  options.set_max_mem(64 << 20);
  for (const std::string& raw : lines) {
    std::string line = trim(forEngine(raw));
    if (line.empty() || line.front() == '#') continue;
    const bool negated = line.front() == '!';
    if (negated) line.erase(0, 1);
    RE2 re(expression(line), options);
    if (!re.ok()) {
      *usable = false;
      return false;
    }
    if (RE2::PartialMatch(path, re)) result = !negated;
  }
  return result;
}

[[noreturn]] void mismatch(const char* what, const std::vector<std::string>& lines,
                           std::string_view path, bool want, bool got) {
  std::fprintf(stderr, "%s: path %s:", what, show(path).c_str());
  for (const auto& l : lines) std::fprintf(stderr, " %s", show(l).c_str());
  std::fprintf(stderr, ": expected %d, got %d\n", want, got);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 4096) return 0;
  std::string_view input(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> pieces;
  size_t start = 0;
  for (size_t i = 0; i <= input.size(); ++i) {
    if (i == input.size() || input[i] == '\0') {
      pieces.emplace_back(input.substr(start, i - start));
      start = i + 1;
    }
  }
  std::string path = pieces.back();
  pieces.pop_back();
  if (pieces.size() > 32) return 0;

  bool clash = false;
  chars(path, &clash);
  for (const auto& l : pieces) chars(l, &clash);

  const bool got = skorra::glob::match(pieces, path);
  const bool once = skorra::glob::Matcher(pieces).match(path);
  if (once != got) mismatch("Matcher differs from match()", pieces, path, got, once);
  const bool slashed = skorra::glob::match(pieces, "/" + path);
  if (!(path.size() && path.front() == '/') && slashed != got)
    mismatch("a leading / changed the answer", pieces, path, got, slashed);

  if (clash) return 0;
  bool usable = true;
  const bool want = oracle(pieces, path, &usable);
  if (usable && want != got) mismatch("engine differs", pieces, path, want, got);
  return 0;
}
