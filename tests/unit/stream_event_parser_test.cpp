#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "stream/event_parser.hpp"

namespace skorra::stream {
namespace {

using Event = std::pair<std::string, std::string>;
using Status = EventParser::Status;

struct Collector {
  std::vector<Event> events;
  // Stop after this many events (0: never).
  size_t stopAfter = 0;

  EventParser parser() {
    return EventParser([this](std::string_view kind, std::string_view data) {
      events.emplace_back(std::string(kind), std::string(data));
      return stopAfter == 0 || events.size() < stopAfter;
    });
  }
};

// Feeds the body in pieces of `step` bytes, then ends it.
std::vector<Event> parse(std::string_view body, size_t step = 0) {
  Collector c;
  EventParser p = c.parser();
  if (step == 0) step = body.size() ? body.size() : 1;
  for (size_t i = 0; i < body.size(); i += step) {
    EXPECT_EQ(p.feed(body.substr(i, step)), Status::ReadOn);
  }
  EXPECT_EQ(p.finish(), Status::ReadOn);
  return c.events;
}

TEST(EventParser, FormatCases) {
  struct Case {
    const char* name;
    std::string body;
    std::vector<Event> want;
  };
  const std::vector<Case> cases = {
      {"kind and data", "event: log\ndata: hello\n\n", {{"log", "hello"}}},
      {"data lines joined without separator",
       "event: log\ndata: one\ndata: two\n\n",
       {{"log", "onetwo"}}},
      {"later kind replaces earlier", "event: a\nevent: b\ndata: x\n\n", {{"b", "x"}}},
      {"data without kind is delivered", "data: x\n\n", {{"", "x"}}},
      {"kind without data is delivered", "event: end\n\n", {{"end", ""}}},
      {"empty line with nothing pending", "\n\n\nevent: a\ndata: 1\n\n\n", {{"a", "1"}}},
      {"no blank after colon is ignored", "event:log\ndata:x\nevent: k\ndata:y\n\n", {{"k", ""}}},
      {"comments ids and retries ignored",
       ": hi\nid: 1\nretry: 5\nevent: a\ndata: b\n\n",
       {{"a", "b"}}},
      {"only one blank is taken", "event:  two\ndata:  lead\n\n", {{" two", " lead"}}},
      {"carriage return before line feed dropped", "event: a\r\ndata: b\r\n\r\n", {{"a", "b"}}},
      {"only one carriage return dropped", "event: a\r\r\ndata: b\r\n\r\n", {{"a\r", "b"}}},
      {"carriage return alone is no line end", "event: a\rdata: b\n\n", {{"a\rdata: b", ""}}},
      {"unterminated event dropped", "event: a\ndata: b\n\nevent: end\ndata: x\n", {{"a", "b"}}},
      {"body ending in a carriage return closes the event", "event: a\ndata: b\n\r", {{"a", "b"}}},
      {"state cleared after delivery", "event: a\ndata: 1\n\ndata: 2\n\n", {{"a", "1"}, {"", "2"}}},
      {"empty body", "", {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parse(c.body), c.want) << c.name;
    // The same body split at every byte gives the same events.
    EXPECT_EQ(parse(c.body, 1), c.want) << c.name << " (byte by byte)";
    EXPECT_EQ(parse(c.body, 3), c.want) << c.name << " (3-byte reads)";
  }
}

TEST(EventParser, HandlerStopsTheStream) {
  Collector c;
  c.stopAfter = 1;
  EventParser p = c.parser();
  EXPECT_EQ(p.feed("event: a\ndata: 1\n\nevent: b\ndata: 2\n\n"), Status::Stopped);
  EXPECT_EQ(c.events, (std::vector<Event>{{"a", "1"}}));
}

TEST(EventParser, LastLineWithoutLineFeedCanCloseAnEvent) {
  Collector c;
  c.stopAfter = 1;
  EventParser p = c.parser();
  EXPECT_EQ(p.feed("event: end\ndata: {}\n\r"), Status::ReadOn);
  EXPECT_TRUE(c.events.empty());
  // The "\r" is a last line without a line feed: empty once its carriage return is dropped.
  EXPECT_EQ(p.finish(), Status::Stopped);
  EXPECT_EQ(c.events, (std::vector<Event>{{"end", "{}"}}));
}

TEST(EventParser, LineLimitIncludesTheLineFeed) {
  const size_t limit = EventParser::kMaxLine;
  {
    // A line of limit-1 bytes and its line feed fit, also when it arrives in pieces.
    Collector c;
    EventParser p = c.parser();
    std::string line = "data: " + std::string(limit - 1 - 6, 'x');
    EXPECT_EQ(p.feed(line.substr(0, 1000)), Status::ReadOn);
    EXPECT_EQ(p.feed(line.substr(1000)), Status::ReadOn);
    EXPECT_EQ(p.feed("\n\n"), Status::ReadOn);
    ASSERT_EQ(c.events.size(), 1u);
    EXPECT_EQ(c.events[0].second.size(), limit - 1 - 6);
    EXPECT_GE(p.bufferCapacity(), limit - 1);
  }
  {
    // One byte more fails, whether the line feed is in the same read or never arrives.
    std::string line = "data: " + std::string(limit - 6, 'x');
    Collector c1;
    EventParser p1 = c1.parser();
    EXPECT_EQ(p1.feed(line + "\n\n"), Status::LineTooLong);
    Collector c2;
    EventParser p2 = c2.parser();
    EXPECT_EQ(p2.feed(line.substr(0, 10)), Status::ReadOn);
    EXPECT_EQ(p2.feed(line.substr(10)), Status::LineTooLong);
    EXPECT_TRUE(c1.events.empty());
    EXPECT_TRUE(c2.events.empty());
  }
}

TEST(EventParser, DataOfOneEventIsCapped) {
  const size_t limit = EventParser::kMaxEvent;
  const std::string piece(1 << 20, 'x');  // one MiB of data per line
  const std::string line = "data: " + piece + "\n";
  struct Case {
    const char* name;
    std::string tail;  // after limit / 1 MiB full lines
    bool delivered;    // the event arrives whole
  } cases[] = {
      {"exactly the limit", "\n", true},
      {"one byte more", "data: y\n\n", false},
      {"one byte more in a last line without line feed", "data: y", false},
      {"an empty data line adds nothing", "data: \n\n", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Collector col;
    EventParser p = col.parser();
    Status status = Status::ReadOn;
    for (size_t sent = 0; sent < limit && status == Status::ReadOn; sent += piece.size())
      status = p.feed(line);
    ASSERT_EQ(status, Status::ReadOn);
    status = p.feed(c.tail);
    if (status == Status::ReadOn) status = p.finish();
    if (c.delivered) {
      EXPECT_EQ(status, Status::ReadOn);
      ASSERT_EQ(col.events.size(), 1u);
      EXPECT_EQ(col.events[0].second.size(), limit);
    } else {
      EXPECT_EQ(status, Status::EventTooLarge);
      EXPECT_TRUE(col.events.empty());
    }
  }
  // Events that close in time never add up, however many arrive.
  size_t delivered = 0;
  EventParser p([&](std::string_view, std::string_view data) {
    delivered += data.size();
    return true;
  });
  for (size_t sent = 0; sent < 2 * limit; sent += piece.size())
    ASSERT_EQ(p.feed(line + "\n"), Status::ReadOn);
  EXPECT_EQ(delivered, 2 * limit);
}

TEST(EventParser, BufferStartsAt64KiB) {
  Collector c;
  EventParser p = c.parser();
  EXPECT_GE(p.bufferCapacity(), EventParser::kInitialBuffer);
  EXPECT_LT(p.bufferCapacity(), 2 * EventParser::kInitialBuffer);
  // Ordinary lines never make it grow.
  for (int i = 0; i < 1000; ++i) p.feed("event: log\ndata: {\"line\":\"some text\"}\n\n");
  EXPECT_LT(p.bufferCapacity(), 2 * EventParser::kInitialBuffer);
}

}  // namespace
}  // namespace skorra::stream
