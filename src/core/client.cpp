#include "core/client.hpp"

#include <curl/curl.h>

#include <cstdlib>

#include "core/curl_request.hpp"
#include "core/http_url.hpp"
#include "core/version.hpp"
#include "text/format.hpp"
#include "text/text.hpp"

namespace skorra {

const char* Body::contentType() const {
  switch (kind_) {
    case Kind::Json:
      return "application/json";
    case Kind::Raw:
      return "text/plain";
    case Kind::Gzip:
      return "application/gzip";
    default:
      return nullptr;
  }
}

struct Client::Handle {
  CURL* curl = nullptr;
  ~Handle() {
    if (curl) curl_easy_cleanup(curl);
  }
};

namespace {

struct Exchange {
  std::string body;
  bool truncated = false;
  // The head of the answer that the body belongs to has arrived: not an interim (1xx) head, and
  // not a redirect's head that the transfer goes on to follow.
  bool finalHeadersSeen = false;
  long headStatus = 0;
  bool headHasLocation = false;
};

size_t onBody(char* data, size_t size, size_t count, void* user) {
  auto* ex = static_cast<Exchange*>(user);
  size_t n = size * count;
  size_t room = Client::kMaxAnswer - ex->body.size();
  if (n > room) {
    // Nothing past the limit is read: the transfer stops here (an endless answer must not run
    // into the time limit) and the cut body is used as the answer.
    ex->body.append(data, room);
    ex->truncated = true;
    return 0;
  }
  ex->body.append(data, n);
  return n;
}

size_t onHeader(char* data, size_t size, size_t count, void* user) {
  auto* ex = static_cast<Exchange*>(user);
  size_t n = size * count;
  std::string_view line(data, n);
  if (line.starts_with("HTTP/")) {
    // "HTTP/1.1 307 Temporary Redirect": a new head begins.
    ex->finalHeadersSeen = false;
    ex->headHasLocation = false;
    ex->headStatus = 0;
    size_t space = line.find(' ');
    if (space != std::string_view::npos)
      // Three digits make a status; a longer run of digits is no status at all.
      for (size_t i = space + 1;
           i < line.size() && i <= space + 3 && line[i] >= '0' && line[i] <= '9'; ++i)
        ex->headStatus = ex->headStatus * 10 + (line[i] - '0');
  } else if (line.size() > 9 && toLower(line.substr(0, 9)) == "location:") {
    ex->headHasLocation = true;
  } else if (n <= 2 && (n == 0 || data[0] == '\r' || data[0] == '\n')) {
    bool interim = ex->headStatus >= 100 && ex->headStatus < 200;
    bool followed = ex->headStatus >= 300 && ex->headStatus < 400 && ex->headHasLocation;
    ex->finalHeadersSeen = !interim && !followed;
  }
  return n;
}

std::string envValue(const char* name) {
  const char* v = std::getenv(name);
  return v ? std::string(v) : std::string();
}

}  // namespace

Client::Client(std::string base, std::string token)
    : base(std::move(base)), token(std::move(token)), handle_(std::make_unique<Handle>()) {}
Client::Client(Client&&) noexcept = default;
Client& Client::operator=(Client&&) noexcept = default;
Client::~Client() = default;

double Client::requestTimeout() {
  std::string v = envValue("SKORRA_TEST_REQUEST_TIMEOUT");
  if (!v.empty()) {
    char* end = nullptr;
    double d = std::strtod(v.c_str(), &end);
    if (end && *end == '\0' && d > 0) return d;
  }
  return 60;
}

Client newClient(const Config& config) {
  std::string base = config.apiUrl;
  while (!base.empty() && base.back() == '/') base.pop_back();
  std::string token = envValue("SKORRA_TOKEN");
  if (token.empty()) token = config.token;
  return Client(std::move(base), std::move(token));
}

ApiError apiErrorFrom(int status, std::string_view body) {
  std::string code, message;
  std::map<std::string, std::string> fields;
  // Whatever the body holds, the status decides; members it does not supply stay empty.
  try {
    json::Any j = json::parse(body);
    if (j.is_object()) {
      auto err = j.find("error");
      if (err != j.end() && err->is_object()) {
        if (auto c = err->find("code"); c != err->end() && c->is_string())
          code = c->get<std::string>();
        if (auto m = err->find("message"); m != err->end() && m->is_string())
          message = m->get<std::string>();
        if (auto f = err->find("fields"); f != err->end() && f->is_object())
          for (auto it = f->begin(); it != f->end(); ++it)
            if (it->is_string()) fields[it.key()] = it->get<std::string>();
      }
    }
  } catch (const Error&) {
  }
  if (status == 401 && message.empty()) message = "not logged in; run `skorra login`";
  return ApiError(status, std::move(code), std::move(message), std::move(fields));
}

std::string Client::exchange(std::string_view method, const std::string& path, const Body& body) {
  if (!handle_->curl) {
    handle_->curl = curl_easy_init();
    if (!handle_->curl) throw Error("cannot start the HTTP client");
  }
  CURL* c = handle_->curl;
  curl_easy_reset(c);

  std::string url = base + path;
  checkRequestUrl(url);
  Exchange ex;
  char errbuf[CURL_ERROR_SIZE] = {0};
  http::HeaderList headers;
  if (const char* type = body.contentType())
    headers.add(std::string("Content-Type: ") + type);
  else
    headers.add("Content-Type:");
  if (!token.empty()) headers.add("Authorization: Bearer " + token);
  headers.add(std::string("User-Agent: skorra-cli/") + version);
  // Nothing beyond the headers above: no default Accept, no 100-continue round trip.
  headers.add("Accept:");
  headers.add("Expect:");

  http::setCommonOptions(c, url, base, errbuf);
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.list);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, onBody);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &ex);
  curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, onHeader);
  curl_easy_setopt(c, CURLOPT_HEADERDATA, &ex);
  double limit = body.kind() == Body::Kind::Gzip ? kUploadTimeout : requestTimeout();
  curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(limit * 1000));

  std::string m(method);
  http::PieceUpload upload(body.pieces());
  if (body.kind() == Body::Kind::Gzip) {
    upload.attach(c);
    if (m != "POST") curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, m.c_str());
  } else if (body.kind() != Body::Kind::None) {
    curl_easy_setopt(c, CURLOPT_POSTFIELDS, body.bytes().data());
    curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.bytes().size()));
    if (m != "POST") curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, m.c_str());
  } else if (m == "GET") {
    curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
  } else if (m == "HEAD") {
    curl_easy_setopt(c, CURLOPT_NOBODY, 1L);
  } else {
    curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, m.c_str());
  }

  CURLcode rc = curl_easy_perform(c);
  if (rc == CURLE_WRITE_ERROR && ex.truncated) rc = CURLE_OK;
  if (rc != CURLE_OK) {
    std::string detail = http::errorText(rc, errbuf);
    // A URL that cannot be parsed makes no request; any other failure before the answer's head
    // (an address in a scheme other than HTTP and HTTPS among them) reached nothing.
    if (rc == CURLE_URL_MALFORMAT) {
      long redirects = 0;
      curl_easy_getinfo(c, CURLINFO_REDIRECT_COUNT, &redirects);
      if (redirects == 0) throw Error(strf("parse %s: %s", quote(url), detail));
    }
    if (ex.finalHeadersSeen) throw Error("read answer: " + detail);
    Error cause(detail);
    throw Error(strf("cannot reach %s: %s", base, detail), std::make_exception_ptr(cause));
  }
  long status = 0;
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
  if (status >= 400) throw apiErrorFrom(static_cast<int>(status), ex.body);
  return std::move(ex.body);
}

}  // namespace skorra
