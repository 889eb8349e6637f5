#include "stream/sse.hpp"

#include <curl/curl.h>

#include <exception>
#include <memory>

#include "core/api_error.hpp"
#include "core/curl_request.hpp"
#include "core/http_url.hpp"
#include "json/record.hpp"
#include "text/text.hpp"

namespace skorra {
namespace {

struct CurlHandle {
  CURL* curl = curl_easy_init();
  ~CurlHandle() {
    if (curl) curl_easy_cleanup(curl);
  }
};

struct Transfer {
  CURL* curl = nullptr;
  stream::EventParser parser;
  const std::function<void()>* afterRead = nullptr;
  long status = 0;
  std::string errorBody;  // the body of a refused request
  bool stopped = false;   // the handler asked to stop
  // Reading stopped at one of the parser's limits (ReadOn: it did not).
  stream::EventParser::Status overflow = stream::EventParser::Status::ReadOn;
  std::exception_ptr failure;  // thrown by a handler; must not cross the HTTP library

  explicit Transfer(const stream::EventHandler& onEvent) : parser(onEvent) {}
};

size_t onData(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  size_t n = size * count;
  if (t->status == 0) curl_easy_getinfo(t->curl, CURLINFO_RESPONSE_CODE, &t->status);
  if (t->status >= 400) {
    // Only the first JSON value is read; a body that never ends is cut like any answer.
    size_t room = Client::kMaxAnswer - t->errorBody.size();
    if (n > room) {
      t->errorBody.append(data, room);
      return 0;
    }
    t->errorBody.append(data, n);
    return n;
  }
  try {
    auto status = t->parser.feed(std::string_view(data, n));
    (*t->afterRead)();
    switch (status) {
      case stream::EventParser::Status::ReadOn:
        return n;
      case stream::EventParser::Status::Stopped:
        t->stopped = true;
        return 0;
      case stream::EventParser::Status::LineTooLong:
      case stream::EventParser::Status::EventTooLarge:
        t->overflow = status;
        return 0;
    }
  } catch (...) {
    t->failure = std::current_exception();
  }
  return 0;
}

// Reading stopped at one of the parser's limits.
[[noreturn]] void overflowed(stream::EventParser::Status status) {
  if (status == stream::EventParser::Status::LineTooLong)
    throw Error("event stream line longer than 2 MiB");
  throw Error("event stream event larger than 32 MiB");
}

// The first JSON value of a refused stream's body, as the error envelope.
ApiError refusal(int status, const std::string& body) {
  // Decoded with a neutral status: a stream's 401 gets no wording of its own. A body that is not
  // JSON (or not cleanly) leaves every member empty.
  ApiError decoded = apiErrorFrom(0, json::firstValue(body));
  return ApiError(status, decoded.code, decoded.message, decoded.fields);
}

}  // namespace

void streamSSE(Client& client, const std::string& path, const stream::EventHandler& onEvent,
               const std::function<void()>& afterRead) {
  CurlHandle handle;
  if (!handle.curl) throw Error("cannot start the HTTP client");
  CURL* c = handle.curl;

  std::string url = client.base + path;
  checkRequestUrl(url);
  http::HeaderList headers;
  headers.add("Accept: text/event-stream");
  if (!client.token.empty()) headers.add("Authorization: Bearer " + client.token);

  Transfer t(onEvent);
  t.curl = c;
  std::function<void()> noop = [] {};
  t.afterRead = afterRead ? &afterRead : &noop;
  char errbuf[CURL_ERROR_SIZE] = {0};

  http::setCommonOptions(c, url, client.base, errbuf);
  curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.list);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, onData);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &t);
  // A stream lives as long as the platform keeps it open: no whole-transfer limit is set.
  curl_easy_setopt(c, CURLOPT_BUFFERSIZE, static_cast<long>(stream::EventParser::kInitialBuffer));

  CURLcode rc = curl_easy_perform(c);
  if (t.failure) std::rethrow_exception(t.failure);
  if (t.stopped) return;
  if (t.overflow != stream::EventParser::Status::ReadOn) overflowed(t.overflow);

  long status = t.status;
  if (status == 0) curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
  // A refused request is reported from its envelope, also when its body broke off.
  if (status >= 400) throw refusal(static_cast<int>(status), t.errorBody);
  if (rc != CURLE_OK) throw Error(http::errorText(rc, errbuf));

  // A clean end: a last line without its line feed still counts; whether the handler then asks
  // to stop makes no difference.
  if (auto status = t.parser.finish(); status == stream::EventParser::Status::EventTooLarge)
    overflowed(status);
  (*t.afterRead)();
}

}  // namespace skorra
