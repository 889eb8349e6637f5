#pragma once

namespace skorra {
// The build's UTC time as fourteen digits; shown by --version and sent in the User-Agent.
extern const char* const version;
}  // namespace skorra
