#pragma once
#include <string>

namespace skorra {

// Hands an http or https URL to the desktop's URL opener without waiting for it; does nothing
// for any other URL, or when "SKORRA_NO_BROWSER" is set. Failures leave no trace.
void openBrowser(const std::string& url);

}  // namespace skorra
