#include "core/curl_request.hpp"

#include "text/text.hpp"

namespace skorra::http {

void setCommonOptions(CURL* c, const std::string& url, std::string_view base, char* errorBuffer) {
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errorBuffer);
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(c, CURLOPT_MAXREDIRS, 10L);
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  bool secure = startsWith(toLower(base), "https://");
  curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, secure ? "https" : "http,https");
}

std::string errorText(CURLcode code, const char* errorBuffer) {
  if (errorBuffer && *errorBuffer) {
    std::string text = errorBuffer;
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    return text;
  }
  return curl_easy_strerror(code);
}

}  // namespace skorra::http
