#pragma once
// A record with a member of every kind the field mapping knows, shared by the encoder and
// decoder tests.

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>

#include "json/record.hpp"

namespace skorra::json::testing {

struct Inner {
  std::string name;
  static constexpr auto jsonFields() { return std::make_tuple(field("name", &Inner::name)); }
};

struct Sample {
  std::string id;
  int64_t count = 0;
  bool on = false;
  double ratio = 0;
  std::optional<std::string> value;
  List<Inner> items;
  Map<std::string> labels;
  Time at;
  Any extra;
  std::string hidden;
  static constexpr auto jsonFields() {
    return std::make_tuple(field("id", &Sample::id), field("count", &Sample::count),
                           field("on", &Sample::on), field("ratio", &Sample::ratio),
                           field("value", &Sample::value), field("items", &Sample::items),
                           field("labels", &Sample::labels), field("at", &Sample::at),
                           field("extra", &Sample::extra), omitEmpty("hidden", &Sample::hidden));
  }
};

}  // namespace skorra::json::testing
