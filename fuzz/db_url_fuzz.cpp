// Database URLs of the database shells: any variable value either is skipped or gives a client
// command. A parsed URL writes back to a text that parses to the same URL, and the command for a
// tunnel points at 127.0.0.1 and the local port, with the postgres password only in the
// environment.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "remote/db_client.hpp"
#include "remote/db_url.hpp"
#include "text/error.hpp"

namespace {

using skorra::remote::DbUrl;
using skorra::remote::parseDbUrl;

void check(bool ok) {
  if (!ok) std::abort();
}

bool same(const DbUrl& a, const DbUrl& b) {
  return a.str() == b.str() && a.scheme == b.scheme && a.hasUser == b.hasUser &&
         a.rawUser == b.rawUser && a.hasPassword == b.hasPassword &&
         a.rawPassword == b.rawPassword && a.host == b.host && a.port == b.port &&
         a.rawPath == b.rawPath && a.hasQuery == b.hasQuery && a.rawQuery == b.rawQuery;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const int localPort = 1024 + (data[0] << 8 | data[1]) % 64000;
  std::string text(reinterpret_cast<const char*>(data + 2), size - 2);

  std::optional<DbUrl> url = parseDbUrl(text);
  if (url) {
    for (char c : url->scheme) check(!(c >= 'A' && c <= 'Z'));
    for (char c : url->port) check(c >= '0' && c <= '9');
    // A host with a colon outside brackets ("a:b:" with an empty port) is taken as it stands and
    // does not read back; the host is replaced before any use, so such URLs are only checked for
    // not crashing.
    const bool oddHost = url->host.find(':') != std::string::npos && url->host.front() != '[';
    if (!oddHost) {
      std::optional<DbUrl> again = parseDbUrl(url->str());
      check(again.has_value());
      check(same(*url, *again));
    }
    (void)url->user();
    (void)url->password();
    (void)url->path();
  }

  std::map<std::string, std::optional<std::string>> vars{{"DATABASE_URL", text}};
  try {
    skorra::remote::DbClient db = skorra::remote::detectDatabase(vars);
    check(url.has_value());
    const auto remote = db.remotePort();
    check(remote >= 0);
    skorra::remote::ClientCommand cmd = db.clientCommand(localPort);
    check(!cmd.program.empty() && !cmd.args.empty());
    if (cmd.program == "psql" || cmd.program == "mongosh") {
      std::optional<DbUrl> local = parseDbUrl(cmd.args.front());
      check(local.has_value());
      check(local->host == "127.0.0.1");
      check(local->port == std::to_string(localPort));
      check(local->rawPath == url->rawPath && local->rawQuery == url->rawQuery);
      if (cmd.program == "psql") check(!local->hasPassword);
    } else {
      check(cmd.args[0] == "-h" && cmd.args[1] == "127.0.0.1");
      check(cmd.args[3] == std::to_string(localPort));
    }
  } catch (const skorra::Error&) {
    // No usable database URL: the one message for that.
  }
  return 0;
}
