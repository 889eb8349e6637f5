#pragma once
// The PORT argument of "tunnel".

#include <string_view>

namespace skorra::remote {

// A decimal integer (an optional sign and leading zeros allowed) from 1 to 65535; anything else
// fails with "PORT must be a port number".
int parsePortArg(std::string_view text);

}  // namespace skorra::remote
