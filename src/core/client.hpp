#pragma once
// The API client: one blocking HTTP request per call, JSON answers decoded into records, refused
// requests turned into ApiError.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/api_error.hpp"
#include "core/config.hpp"
#include "json/record.hpp"

namespace skorra {

// A request body and how it is sent.
class Body {
 public:
  enum class Kind { None, Json, Raw, Gzip };

  static Body none() { return Body(Kind::None, {}); }
  // Sent unchanged as "text/plain".
  static Body raw(std::string text) { return Body(Kind::Raw, std::move(text)); }
  // Sent unchanged as "application/gzip", under the long upload time limit: the pieces one after
  // the other, as they are, with their total length announced (an archive is never joined into
  // one block just to be sent). The pieces live in `storage`, which the body keeps alive.
  static Body gzip(std::vector<std::string_view> pieces, std::shared_ptr<const void> storage) {
    Body b(Kind::Gzip, {});
    b.pieces_ = std::move(pieces);
    b.storage_ = std::move(storage);
    return b;
  }
  // A record or a map, sent as compact JSON.
  template <class T>
  static Body json(const T& value) {
    return Body(Kind::Json, json::encodeCompact(value));
  }

  Kind kind() const { return kind_; }
  // The bytes of every kind but Gzip.
  const std::string& bytes() const { return bytes_; }
  // The bytes of Gzip.
  const std::vector<std::string_view>& pieces() const { return pieces_; }
  const char* contentType() const;

 private:
  Body(Kind kind, std::string bytes) : kind_(kind), bytes_(std::move(bytes)) {}
  Kind kind_;
  std::string bytes_;
  std::vector<std::string_view> pieces_;
  std::shared_ptr<const void> storage_;
};

// The envelope of every list answer.
template <class T>
struct ListResp {
  json::List<T> data;
  static constexpr auto jsonFields() {
    return std::make_tuple(json::field("data", &ListResp::data));
  }
};

class Client {
 public:
  Client(std::string base, std::string token);
  Client(Client&&) noexcept;
  Client& operator=(Client&&) noexcept;
  ~Client();

  std::string base;   // without trailing "/"
  std::string token;  // empty: no Authorization header

  // Sends one request to base + path (a path built with seg() and Query) and returns the answer
  // body of a successful (status below 400) request. Throws ApiError for a refused request and
  // Error for everything else ("cannot reach %s: %w" when no answer arrives).
  std::string exchange(std::string_view method, const std::string& path, const Body& body);

  // Sends one request and decodes a non-empty successful answer into out.
  template <class Out>
  void do_(std::string_view method, const std::string& path, const Body& body, Out& out) {
    std::string answer = exchange(method, path, body);
    if (!answer.empty()) json::decode(answer, out);
  }
  // Sends one request and discards the answer.
  void do_(std::string_view method, const std::string& path, const Body& body = Body::none()) {
    exchange(method, path, body);
  }

  // Whole-exchange limits in seconds (the test override "SKORRA_TEST_REQUEST_TIMEOUT" shortens
  // the ordinary one).
  static double requestTimeout();
  static constexpr double kUploadTimeout = 900;
  // The most of an answer body that is read.
  static constexpr size_t kMaxAnswer = 32u << 20;

 private:
  struct Handle;
  std::unique_ptr<Handle> handle_;
};

// The client for a loaded configuration: "SKORRA_TOKEN" beats the file's token.
Client newClient(const Config& config);

// The error of a refused request, decoded from the platform's error envelope.
ApiError apiErrorFrom(int status, std::string_view body);

}  // namespace skorra
