// The event-stream parser over any body cut into any reads: it delivers the same events as a
// plain line-by-line reading of the format, however the body is split, and stops where the
// handler asks it to.
//
// Input: one byte with the number of cuts (low three bits) and whether the handler stops after
// a given event (the byte after the cuts), then one byte per cut, then the body.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "stream/event_parser.hpp"

namespace {

using Events = std::vector<std::pair<std::string, std::string>>;

// The format read line by line, with nothing clever: the reference for the parser.
Events reference(std::string_view body, size_t stopAfter) {
  Events out;
  std::string kind, data;
  size_t pos = 0;
  while (pos < body.size()) {
    size_t nl = body.find('\n', pos);
    std::string_view line =
        nl == std::string_view::npos ? body.substr(pos) : body.substr(pos, nl - pos);
    pos = nl == std::string_view::npos ? body.size() : nl + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty()) {
      if (!kind.empty() || !data.empty()) {
        out.emplace_back(kind, data);
        if (out.size() == stopAfter) return out;
      }
      kind.clear();
      data.clear();
    } else if (line.substr(0, 7) == "event: ") {
      kind = std::string(line.substr(7));
    } else if (line.substr(0, 6) == "data: ") {
      data += line.substr(6);
    }
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const size_t cuts = data[0] & 7;
  const bool stops = data[0] & 8;
  const size_t stopAfter = stops ? data[1] % 8 + 1 : SIZE_MAX;
  size_t header = 2 + cuts;
  if (size < header) return 0;
  std::string_view body(reinterpret_cast<const char*>(data + header), size - header);

  // Cut points, in order, anywhere in the body.
  std::vector<size_t> at;
  for (size_t i = 0; i < cuts; ++i)
    at.push_back(body.empty() ? 0 : data[2 + i] * body.size() / 255);
  at.push_back(body.size());

  Events got;
  skorra::stream::EventParser parser([&](std::string_view k, std::string_view d) {
    got.emplace_back(std::string(k), std::string(d));
    return got.size() < stopAfter;
  });
  using Status = skorra::stream::EventParser::Status;
  Status status = Status::ReadOn;
  size_t from = 0;
  for (size_t to : at) {
    if (to < from) to = from;
    status = parser.feed(body.substr(from, to - from));
    from = to;
    if (status != Status::ReadOn) break;
  }
  if (status == Status::ReadOn) status = parser.finish();

  const Events want = reference(body, stopAfter);
  if (got != want) std::abort();
  // Stopped exactly when the handler said so.
  const bool handlerStopped = got.size() == stopAfter;
  if ((status == Status::Stopped) != handlerStopped) std::abort();
  // Inputs are far below both limits.
  if (status == Status::LineTooLong || status == Status::EventTooLarge) std::abort();
  return 0;
}
