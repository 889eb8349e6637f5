#pragma once
// The process-wide store of compiled patterns, keyed by the pattern text (trimmed, without "!"),
// so a pattern and its negation share one entry. Entries are only added.

#include <memory>
#include <string_view>

#include "glob/pattern.hpp"

namespace skorra::glob {

std::shared_ptr<const Pattern> compile(std::string_view text);

}  // namespace skorra::glob
