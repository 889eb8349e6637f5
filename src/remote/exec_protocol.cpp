#include "remote/exec_protocol.hpp"

#include "core/api_path.hpp"
#include "json/record.hpp"
#include "text/error.hpp"

namespace skorra::remote::exec {

std::vector<std::string> defaultCommand() {
  return {"/bin/sh", "-c", "command -v bash >/dev/null && exec bash -l || exec sh -l"};
}

std::string execPath(const std::string& serviceId, const std::string& environmentId,
                     const std::vector<std::string>& command, const std::string& replica,
                     bool tty) {
  Query query;
  for (const auto& word : command) query.add("cmd", word);
  if (!replica.empty()) query.add("replica", replica);
  if (tty) query.add("tty", "1");
  return instancePath(serviceId, environmentId) + "/exec" + query.str();
}

std::string stdinMessage(std::string_view bytes) {
  std::string m(1, kStdinData);
  m.append(bytes);
  return m;
}

std::string stdinEndMessage() {
  return std::string(1, kStdinEnd);
}

std::string windowSizeMessage(int cols, int rows) {
  return std::string(1, kWindowSize) + "{\"cols\":" + std::to_string(cols) +
         ",\"rows\":" + std::to_string(rows) + "}";
}

ExitReport decodeExitReport(std::string_view payload) {
  ExitReport report;
  json::Any j;
  try {
    j = json::parse(payload);
  } catch (const Error&) {
    return report;
  }
  if (!j.is_object()) return report;
  if (auto c = j.find("code");
      c != j.end() && (c->is_number_integer() || c->is_number_unsigned())) {
    if (c->is_number_unsigned()) {
      auto u = c->get<uint64_t>();
      if (u <= static_cast<uint64_t>(INT64_MAX)) report.code = static_cast<int64_t>(u);
    } else {
      report.code = c->get<int64_t>();
    }
  }
  if (auto e = j.find("error"); e != j.end() && e->is_string())
    report.error = e->get<std::string>();
  return report;
}

int64_t exitCodeOf(const ExitReport& report) {
  if (!report.error.empty() && report.code == 0) return 1;
  return report.code;
}

int processStatus(int64_t code) {
  int status = static_cast<int>(code & 0xff);
  if (status == 0 && code != 0) return 1;
  return status;
}

}  // namespace skorra::remote::exec
