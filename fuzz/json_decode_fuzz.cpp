// Answer decoding into records of every shape, error envelopes and time values: whatever the
// platform sends, decoding either succeeds or throws skorra::Error. The template file scanner
// takes every object that the decoder takes and finds the same member in it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>

#include "core/client.hpp"
#include "core/config.hpp"
#include "core/records.hpp"
#include "json/raw_member.hpp"
#include "json/record.hpp"

namespace {

// A record with one field of each kind the decoder reads: text, integers of several widths and
// signedness, a real, a boolean, an optional, a list and a map of platform records, a time, and
// the Any and Raw kinds, so one decode reaches every field reader.
struct Everything {
  std::string text;
  int64_t number = 0;
  int small = 0;
  uint32_t unsignedSmall = 0;
  double real = 0;
  bool flag = false;
  std::optional<std::string> maybe;
  skorra::json::List<skorra::Project> projects;
  skorra::json::Map<skorra::Link> links;
  skorra::json::Time at;
  skorra::json::Any extra;
  skorra::json::Raw raw;
  // The member names the decoder looks for; "unsigned" fills unsignedSmall, the one name that
  // differs from its field.
  static constexpr auto jsonFields() {
    using skorra::json::field;
    return std::make_tuple(
        field("text", &Everything::text), field("number", &Everything::number),
        field("small", &Everything::small), field("unsigned", &Everything::unsignedSmall),
        field("real", &Everything::real), field("flag", &Everything::flag),
        field("maybe", &Everything::maybe), field("projects", &Everything::projects),
        field("links", &Everything::links), field("at", &Everything::at),
        field("extra", &Everything::extra), field("raw", &Everything::raw));
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  try {
    Everything e;
    // A successful decode is encoded both ways, so any value decoding produces must also encode.
    skorra::json::decode(text, e);
    (void)skorra::json::encodeIndented(e);
    (void)skorra::json::encodeCompact(e);
  } catch (const skorra::Error&) {
  }
  try {
    skorra::Config c;
    // The configuration record goes through the same decode, then its own encoder.
    skorra::json::decode(text, c);
    (void)skorra::encodeConfig(c);
  } catch (const skorra::Error&) {
  }
  (void)skorra::apiErrorFrom(static_cast<int>(size % 200) + 400, text);
  (void)skorra::json::firstValue(text);

  // Stays empty when parse throws, so object below is false for any text that is not valid JSON.
  std::optional<skorra::json::Any> decoded;
  try {
    decoded = skorra::json::parse(text);
  } catch (const skorra::Error&) {
  }
  // When the whole text is an object, rawMember must find "raw" exactly when the parsed object has
  // it, and the text it returns must parse to the member's value.
  const bool object = decoded && decoded->is_object();
  try {
    const std::optional<std::string> raw = skorra::json::rawMember(text, "raw");
    if (object) {
      const auto it = decoded->find("raw");
      if ((it != decoded->end()) != raw.has_value()) std::abort();
      if (raw && skorra::json::parse(*raw) != *it) std::abort();
    }
  } catch (const skorra::Error&) {
    // On an object rawMember must not throw; on any other text an error is accepted.
    if (object) std::abort();
  }
  // Any text either fails with skorra::Error or gives a time that can be written back.
  try {
    (void)skorra::json::Time::parse(text).rfc3339();
  } catch (const skorra::Error&) {
  }
  return 0;
}
