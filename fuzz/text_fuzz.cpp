// Text helpers over arbitrary bytes: quoting, trimming, folding, table alignment and compaction
// never crash and keep their invariants.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "core/api_path.hpp"
#include "core/output.hpp"
#include "json/writer.hpp"
#include "text/text.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string s(reinterpret_cast<const char*>(data), size);
  std::string q = skorra::quote(s);
  if (q.size() < 2 || q.front() != '"' || q.back() != '"') std::abort();
  std::string t = skorra::trimSpace(s);
  if (t.size() > s.size()) std::abort();
  size_t half = size / 2;
  (void)skorra::equalFold(s.substr(0, half), s.substr(half));
  (void)skorra::alignColumns(s);
  std::string out;
  skorra::json::appendQuoted(out, s);
  if (!skorra::validUtf8(out)) std::abort();
  (void)skorra::json::compact(s);
  std::string segment = skorra::seg(s);
  if (segment.find('/') != std::string::npos) std::abort();
  return 0;
}
