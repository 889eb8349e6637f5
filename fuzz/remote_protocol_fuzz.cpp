// The small parsers of remote access over any input: WebSocket URLs, refused-upgrade bodies, exit
// reports and the PORT argument. Each either fails with skorra::Error or gives a value within
// its bounds.
//
// Input: a selector byte, then the text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <string>
#include <string_view>

#include "core/api_error.hpp"
#include "remote/exec_protocol.hpp"
#include "remote/port_arg.hpp"
#include "remote/ws_address.hpp"

namespace {

// Aborting turns any broken expectation into a crash the fuzzer reports.
void check(bool ok) {
  if (!ok) std::abort();
}

// The PORT rule read plainly: optional sign, decimal digits, 1 to 65535.
int referencePort(std::string_view s) {
  // The sign is removed before the digit check, so "+80" reads as 80.
  bool negative = false;
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
    negative = s[0] == '-';
    s.remove_prefix(1);
  }
  if (s.empty()) return -1;
  while (s.size() > 1 && s[0] == '0') s.remove_prefix(1);
  for (char c : s)
    if (c < '0' || c > '9') return -1;
  // The five-digit bound applies after leading zeros are stripped: "0065535" reads as 65535, while
  // "100000" fails.
  if (s.size() > 5) return -1;
  // At most five digits, so stoi cannot go out of range here.
  int v = std::stoi(std::string(s));
  // A minus sign rejects every nonzero value; "-0" passes here and is rejected by the range check
  // next.
  if (negative && v != 0) return -1;
  if (v < 1 || v > 65535) return -1;
  return v;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  // The selector picks one of the four parsers; the remaining bytes are its text.
  const uint8_t which = data[0] % 4;
  std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);

  switch (which) {
    case 0:
      try {
        skorra::remote::WsAddress a = skorra::remote::parseWsAddress(text);
        // A parsed address must have a host, a port of at most five characters within range, a
        // target starting with "/" without a fragment, and a Host header value.
        check(!a.host.empty() && !a.port.empty() && a.port.size() <= 5);
        check(std::stoi(a.port) <= 65535);
        check(!a.target.empty() && a.target.front() == '/');
        check(a.target.find('#') == std::string::npos);
        check(!a.hostHeader.empty());
      } catch (const skorra::Error&) {
      }
      break;
    case 1: {
      // The status follows from the input size, always in 400 to 599: 250 bytes give 450.
      const int status = 400 + static_cast<int>(size % 200);
      std::exception_ptr e = skorra::remote::refusalError(status, text, "handshake refused");
      check(e != nullptr);
      // Rethrowing shows the kind: an ApiError must carry this status and a message, while a plain
      // Error must carry exactly the fallback text.
      try {
        std::rethrow_exception(e);
      } catch (const skorra::ApiError& api) {
        check(api.status == status && !api.message.empty());
      } catch (const skorra::Error& err) {
        check(std::string(err.what()) == "handshake refused");
      }
      break;
    }
    case 2: {
      // Decoding is outside any try, so any text must give a report; a reported error forces a
      // nonzero code, and the process status lands in 0 to 255, zero only for a zero code.
      skorra::remote::exec::ExitReport r = skorra::remote::exec::decodeExitReport(text);
      const int64_t code = skorra::remote::exec::exitCodeOf(r);
      if (!r.error.empty()) check(code != 0);
      const int status = skorra::remote::exec::processStatus(code);
      check(status >= 0 && status <= 255);
      check((status == 0) == (code == 0));
      break;
    }
    case 3: {
      // The parser must agree with the reference, failing exactly when it gives -1, with the one
      // message.
      int want = referencePort(text);
      try {
        int got = skorra::remote::parsePortArg(text);
        check(got == want);
      } catch (const skorra::Error& e) {
        check(want == -1);
        check(std::string(e.what()) == "PORT must be a port number");
      }
      break;
    }
  }
  return 0;
}
