/*
 * Prepares libcurl handles for the client's transfers and streams a body kept as several string
 * pieces. PieceUpload keeps one cursor, a piece index and an offset within it: onRead advances it
 * as curl pulls bytes, and onSeek rebuilds it from a byte position when curl rewinds. attach
 * registers both callbacks and must run before the transfer.
 */
#include "core/curl_request.hpp"

#include <algorithm>
#include <cstdio>
#include <cstring>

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

PieceUpload::PieceUpload(const std::vector<std::string_view>& pieces) : pieces_(pieces) {
  for (std::string_view p : pieces_) total_ += static_cast<curl_off_t>(p.size());
}

void PieceUpload::attach(CURL* c) {
  curl_easy_setopt(c, CURLOPT_POST, 1L);
  curl_easy_setopt(c, CURLOPT_READFUNCTION, onRead);
  curl_easy_setopt(c, CURLOPT_READDATA, this);
  curl_easy_setopt(c, CURLOPT_SEEKFUNCTION, onSeek);
  curl_easy_setopt(c, CURLOPT_SEEKDATA, this);
  // A known length goes out as Content-Length instead of a chunked body.
  curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, total_);
}

size_t PieceUpload::onRead(char* buffer, size_t size, size_t count, void* self) {
  auto* u = static_cast<PieceUpload*>(self);
  const size_t room = size * count;
  size_t n = 0;
  // Copies across piece boundaries until the buffer is full or the pieces run out; returning 0
  // ends the body. With pieces "abc" and "de" and room 4, one call gives "abcd" and leaves index
  // 1, offset 1. An empty piece copies nothing and is stepped over.
  while (n < room && u->index_ < u->pieces_.size()) {
    const std::string_view piece = u->pieces_[u->index_];
    const size_t k = std::min(room - n, piece.size() - u->offset_);
    std::memcpy(buffer + n, piece.data() + u->offset_, k);
    n += k;
    u->offset_ += k;
    if (u->offset_ == piece.size()) {
      ++u->index_;
      u->offset_ = 0;
    }
  }
  return n;
}

int PieceUpload::onSeek(void* self, curl_off_t offset, int origin) {
  auto* u = static_cast<PieceUpload*>(self);
  if (origin != SEEK_SET) return CURL_SEEKFUNC_CANTSEEK;
  // Only absolute positions work; an offset equal to total_ puts the cursor at the end.
  if (offset < 0 || offset > u->total_) return CURL_SEEKFUNC_FAIL;
  u->index_ = 0;
  u->offset_ = 0;
  auto left = static_cast<size_t>(offset);
  // With piece sizes 3 and 2, offset 4 gives index 1, offset 1.
  while (u->index_ < u->pieces_.size() && left >= u->pieces_[u->index_].size()) {
    left -= u->pieces_[u->index_].size();
    ++u->index_;
  }
  u->offset_ = left;
  return CURL_SEEKFUNC_OK;
}

std::string errorText(CURLcode code, const char* errorBuffer) {
  // A filled error buffer wins, with trailing line ends cut.
  if (errorBuffer && *errorBuffer) {
    std::string text = errorBuffer;
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    return text;
  }
  return curl_easy_strerror(code);
}

}  // namespace skorra::http
