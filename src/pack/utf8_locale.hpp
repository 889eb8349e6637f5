#pragma once
// The tar writer converts names through the current locale's character set; in the "C" locale
// a non-ASCII name breaks it. This switches the calling thread alone to "C.UTF-8" for a scope,
// whatever the program set globally.

#include <locale.h>
#include <clocale>

namespace skorra::pack {

class Utf8LocaleScope {
 public:
  Utf8LocaleScope() {
    locale_ = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
    if (locale_) previous_ = uselocale(locale_);
  }
  ~Utf8LocaleScope() {
    if (!locale_) return;
    uselocale(previous_);
    freelocale(locale_);
  }
  Utf8LocaleScope(const Utf8LocaleScope&) = delete;
  Utf8LocaleScope& operator=(const Utf8LocaleScope&) = delete;

 private:
  locale_t locale_ = nullptr;
  locale_t previous_ = nullptr;
};

}  // namespace skorra::pack
