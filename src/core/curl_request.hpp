#pragma once
// What every HTTP transfer of the client shares, on top of libcurl: handle and header-list
// ownership, the redirect and protocol policy, and error texts.

#include <curl/curl.h>

#include <string>
#include <string_view>
#include <vector>

namespace skorra::http {

struct HeaderList {
  curl_slist* list = nullptr;
  HeaderList() = default;
  HeaderList(const HeaderList&) = delete;
  HeaderList& operator=(const HeaderList&) = delete;
  ~HeaderList() { curl_slist_free_all(list); }
  void add(const std::string& header) { list = curl_slist_append(list, header.c_str()); }
};

// A request body held as pieces, fed to curl through its read callback with the total length
// announced up front, and rewound when a redirect makes curl send it again. The pieces must
// outlive the transfer.
class PieceUpload {
 public:
  explicit PieceUpload(const std::vector<std::string_view>& pieces);
  // Makes the transfer a POST of these bytes (a custom method may still be set afterwards).
  void attach(CURL* curl);

 private:
  static size_t onRead(char* buffer, size_t size, size_t count, void* self);
  static int onSeek(void* self, curl_off_t offset, int origin);

  const std::vector<std::string_view>& pieces_;
  curl_off_t total_ = 0;
  size_t index_ = 0;   // the piece being sent
  size_t offset_ = 0;  // within it
};

// Sets the URL, the error buffer and the redirect policy: redirects are followed (at most 10),
// only to http and https, and never from an https base to plain http. curl itself drops the
// Authorization header when a redirect leads to another host.
void setCommonOptions(CURL* curl, const std::string& url, std::string_view base, char* errorBuffer);

// The most specific text curl has for a failed transfer.
std::string errorText(CURLcode code, const char* errorBuffer);

}  // namespace skorra::http
