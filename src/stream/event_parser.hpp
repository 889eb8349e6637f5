#pragma once
// The event-stream format as this client reads it: lines ending at a line feed (one carriage
// return before it, or before the end of the body, dropped); "event: " sets the kind, "data: "
// appends to the data with nothing in between; an empty line delivers a pending event; every
// other line is ignored; an event still open when the body ends is dropped.
//
// No I/O: bytes go in through feed() and finish(), events come out through the handler.

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace skorra::stream {

// Receives one delivered event; returns false to stop reading.
using EventHandler = std::function<bool(std::string_view kind, std::string_view data)>;

class EventParser {
 public:
  // The line buffer starts at 64 KiB and grows as a longer line needs, up to 2 MiB with the line
  // feed included.
  static constexpr size_t kInitialBuffer = 64 * 1024;
  static constexpr size_t kMaxLine = 2 * 1024 * 1024;
  // The data of one event, gathered from its data lines, is held until its closing empty line:
  // a stream of data lines that never closes an event must not hold the whole stream. Real
  // events are one log line; this is as much as one whole answer may hold.
  static constexpr size_t kMaxEvent = 32 * 1024 * 1024;

  enum class Status {
    ReadOn,         // more input is welcome
    Stopped,        // the handler returned false
    LineTooLong,    // a line reached kMaxLine bytes without its line feed
    EventTooLarge,  // an event's data grew beyond kMaxEvent bytes
  };

  explicit EventParser(EventHandler handler);

  // Parses the next bytes of the body. After a status other than ReadOn the parser must not be
  // fed again.
  Status feed(std::string_view bytes);
  // The body ended cleanly: a last line without a line feed still counts as a line.
  Status finish();

  // Capacity of the line buffer (for tests of its growth).
  size_t bufferCapacity() const { return partial_.capacity(); }

 private:
  // One complete line, its line feed removed.
  Status line(std::string_view text);

  EventHandler handler_;
  std::string partial_;  // bytes of a line whose line feed has not arrived yet
  std::string kind_;
  std::string data_;
};

}  // namespace skorra::stream
