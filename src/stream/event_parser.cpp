#include "stream/event_parser.hpp"

#include <cstring>
#include <utility>

namespace skorra::stream {

EventParser::EventParser(EventHandler handler) : handler_(std::move(handler)) {
  partial_.reserve(kInitialBuffer);
}

EventParser::Status EventParser::line(std::string_view text) {
  if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
  if (text.empty()) {
    if (kind_.empty() && data_.empty()) return Status::ReadOn;
    bool more = handler_(kind_, data_);
    kind_.clear();
    data_.clear();
    return more ? Status::ReadOn : Status::Stopped;
  }
  if (text.starts_with("event: ")) {
    kind_.assign(text.substr(7));
  } else if (text.starts_with("data: ")) {
    if (data_.size() + (text.size() - 6) > kMaxEvent) return Status::EventTooLarge;
    data_.append(text.substr(6));
  }
  return Status::ReadOn;
}

EventParser::Status EventParser::feed(std::string_view bytes) {
  while (!bytes.empty()) {
    const void* found = std::memchr(bytes.data(), '\n', bytes.size());
    if (!found) {
      // The line continues in a later read: keep its bytes, within the limit.
      if (partial_.size() + bytes.size() >= kMaxLine) return Status::LineTooLong;
      partial_.append(bytes);
      return Status::ReadOn;
    }
    size_t end = static_cast<size_t>(static_cast<const char*>(found) - bytes.data());
    if (partial_.size() + end >= kMaxLine) return Status::LineTooLong;
    Status status;
    if (partial_.empty()) {
      // The common case: the whole line is in this read and is parsed where it lies.
      status = line(bytes.substr(0, end));
    } else {
      partial_.append(bytes.substr(0, end));
      status = line(partial_);
      partial_.clear();
    }
    bytes.remove_prefix(end + 1);
    if (status != Status::ReadOn) return status;
  }
  return Status::ReadOn;
}

EventParser::Status EventParser::finish() {
  if (partial_.empty()) return Status::ReadOn;
  std::string last = std::move(partial_);
  partial_.clear();
  // The event that this line may close is delivered; one left open is dropped with the parser.
  return line(last);
}

}  // namespace skorra::stream
