/*
 * Turns an API address and path into the parts a WebSocket dial needs, and classifies a refused
 * upgrade. wsURL rewrites the http scheme of the joined URL; parseWsAddress splits a URL into
 * security, host, port, Host header and request target, throwing skorra::Error when it cannot be
 * dialled; refusalError reads an upgrade response's body for the platform's error envelope. The
 * functions share no state.
 */
#include "remote/ws_address.hpp"

#include "core/api_error.hpp"
#include "core/client.hpp"
#include "json/record.hpp"
#include "remote/websocket.hpp"
#include "text/text.hpp"

namespace skorra::remote {
namespace {

bool allDigits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

[[noreturn]] void invalid(std::string_view url, const std::string& why) {
  throw Error("websocket: invalid URL " + quote(url) + ": " + why);
}

// A member that is absent or null reads as empty; any other type is a failed decoding.
bool textMember(const json::Any& object, const char* name, std::string& out) {
  auto it = object.find(name);
  if (it == object.end() || it->is_null()) return true;
  if (!it->is_string()) return false;
  out = it->get<std::string>();
  return true;
}

}  // namespace

Endpoint Endpoint::of(const Client& client) {
  return Endpoint{client.base, client.token};
}

std::string wsURL(std::string_view base, std::string_view path) {
  std::string url = std::string(base) + std::string(path);
  if (startsWith(url, "https://")) return "wss://" + url.substr(8);
  if (startsWith(url, "http://")) return "ws://" + url.substr(7);
  return url;
}

std::string wsURL(const Client& client, std::string_view path) {
  return wsURL(client.base, path);
}

WsAddress parseWsAddress(std::string_view url) {
  size_t sep = url.find("://");
  if (sep == std::string_view::npos) invalid(url, "missing scheme");
  std::string scheme = toLower(url.substr(0, sep));
  WsAddress a;
  if (scheme == "ws" || scheme == "http") {
    a.secure = false;
  } else if (scheme == "wss" || scheme == "https") {
    a.secure = true;
  } else {
    invalid(url, "unsupported scheme " + quote(url.substr(0, sep)));
  }

  std::string_view rest = url.substr(sep + 3);
  // The authority ends at the first path, query or fragment sign; whatever follows becomes the
  // tail.
  size_t end = rest.find_first_of("/?#");
  std::string_view authority = rest.substr(0, end);
  std::string_view tail = end == std::string_view::npos ? std::string_view() : rest.substr(end);
  if (authority.find('@') != std::string_view::npos)
    invalid(url, "user information is not allowed");

  std::string_view hostPart = authority, portPart;
  // A bracketed literal: "[::1]:8080" gives host "::1", port "8080" and Host header "[::1]:8080".
  if (!authority.empty() && authority.front() == '[') {
    size_t close = authority.find(']');
    if (close == std::string_view::npos) invalid(url, "missing ']' in host");
    a.host = std::string(authority.substr(1, close - 1));
    std::string_view after = authority.substr(close + 1);
    if (!after.empty()) {
      if (after.front() != ':') invalid(url, "unexpected text after host");
      portPart = after.substr(1);
    }
    hostPart = authority.substr(0, close + 1);
  } else {
    // The last colon splits, so "h:80" gives host "h" and port "80".
    size_t colon = authority.rfind(':');
    if (colon != std::string_view::npos) {
      hostPart = authority.substr(0, colon);
      portPart = authority.substr(colon + 1);
    }
    a.host = std::string(hostPart);
  }
  if (a.host.empty()) invalid(url, "missing host");
  bool portGiven = !portPart.empty();
  if (portGiven) {
    // The length check comes before stoi, so a long run of digits never reaches the conversion;
    // "65536" passes it and fails the range check.
    if (!allDigits(portPart) || portPart.size() > 5 || std::stoi(std::string(portPart)) > 65535)
      invalid(url, "invalid port " + quote(portPart));
    a.port = std::string(portPart);
  } else {
    // The scheme's default port is used for dialling, but then hostHeader carries no port.
    a.port = a.secure ? "443" : "80";
  }
  a.hostHeader = std::string(hostPart) + (portGiven ? ":" + a.port : "");

  // The fragment never travels.
  size_t hash = tail.find('#');
  if (hash != std::string_view::npos) tail = tail.substr(0, hash);
  a.target = std::string(tail);
  // An empty tail becomes "/", and "?a=1" becomes "/?a=1".
  if (a.target.empty() || a.target.front() != '/') a.target = "/" + a.target;
  return a;
}

std::exception_ptr refusalError(int status, std::string_view body, const std::string& fallback) {
  constexpr size_t kMostRead = 65536;
  // Parsing only the first 64 KiB bounds the work a large refusal body can cause.
  if (body.size() > kMostRead) body = body.substr(0, kMostRead);
  if (!body.empty()) {
    try {
      json::Any j = json::parse(body);
      if (j.is_object()) {
        auto err = j.find("error");
        if (err != j.end() && err->is_object()) {
          std::string code, message;
          // A code or message of another type, or an empty message, leads to the plain Error
          // below.
          if (textMember(*err, "code", code) && textMember(*err, "message", message) &&
              !message.empty())
            return std::make_exception_ptr(ApiError(status, code, message, {}));
        }
      }
    } catch (const Error&) {
      // Not JSON: the WebSocket client's own error stands.
    }
  }
  return std::make_exception_ptr(Error(fallback));
}

}  // namespace skorra::remote
