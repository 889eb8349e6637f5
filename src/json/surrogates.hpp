#pragma once
// JSON lets a \u escape name one half of a UTF-16 surrogate pair without the other half, as
// producers that cut text by UTF-16 units write it; the parser refuses the whole text for it.

#include <string>
#include <string_view>

namespace skorra::json {

// False when text certainly holds no \u escape of a surrogate; checked before any copy is made.
bool maySurrogateEscape(std::string_view text);
// Rewrites each surrogate escape inside a string of text that is not part of a high-low pair as
// \ufffd, the replacement character. The text keeps its length, so the parser's offsets in a
// later syntax error still point into what was received.
void replaceLoneSurrogates(std::string& text);

}  // namespace skorra::json
