#pragma once
// Reading one member of a JSON object as the text that holds it, so that a value passed on
// unread keeps its member order, number literals and string escapes.

#include <optional>
#include <string>
#include <string_view>

namespace skorra::json {

// Checks that `text` is one well-formed JSON value that is an object (or the literal null) and
// returns the text of the value of its top-level member `name`, exactly as written (inner white
// space included); none when there is no such member or the text is null. Only syntax is checked,
// as for a value that is passed on: any number literal is accepted. Member names are compared
// after their escapes are decoded, and a later duplicate wins over an earlier one. Throws Error
// ("invalid JSON: ..." or "json: cannot unmarshal <kind> of type object") otherwise.
std::optional<std::string> rawMember(std::string_view text, std::string_view name);

}  // namespace skorra::json
