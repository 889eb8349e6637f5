// Signing in, signing out, the current user and e-mail confirmation.

#include <map>
#include <memory>
#include <string>

#include "commands/commands.hpp"
#include "commands/user.hpp"
#include "core/client.hpp"
#include "core/config.hpp"
#include "core/output.hpp"
#include "core/prompt.hpp"
#include "core/records.hpp"
#include "core/resolve.hpp"
#include "text/format.hpp"
#include "text/text.hpp"

namespace skorra::commands {
namespace {

// Request bodies built from chosen members: a map, so members go out sorted by name.
using FormBody = std::map<std::string, std::string>;

struct AuthResponse {
  std::string token;
  User user;
  static constexpr auto jsonFields() {
    return std::make_tuple(json::field("token", &AuthResponse::token),
                           json::field("user", &AuthResponse::user));
  }
};

struct MeResponse {
  User user;
  json::List<Workspace> workspaces;
  static constexpr auto jsonFields() {
    return std::make_tuple(json::field("user", &MeResponse::user),
                           json::field("workspaces", &MeResponse::workspaces));
  }
};

// Login reads only the user of the current-user answer.
struct MeUser {
  User user;
  static constexpr auto jsonFields() { return std::make_tuple(json::field("user", &MeUser::user)); }
};

// Asks for the credentials (and, with signup, the account details) and returns the new session's
// token.
std::string signIn(Command& cmd, Client& client) {
  std::string email = cmd.getString("email");
  if (email.empty()) email = prompt("Email: ");
  // The password lives only in this scope and the request body that carries it.
  std::string password = promptSecret("Password: ");

  if (!cmd.getBool("signup")) {
    FormBody body{{"email", email}, {"password", password}};
    AuthResponse answer;
    client.do_("POST", "/v1/auth/login", Body::json(body), answer);
    return answer.token;
  }

  std::string repeated = promptSecret("Repeat password: ");
  if (repeated != password) throw Error("passwords don't match");
  std::string name = prompt("Your name (optional): ");

  FormBody body{{"email", email}, {"password", password}, {"name", name}};
  const std::string& bootstrap = cmd.getString("bootstrap-token");
  if (!bootstrap.empty()) body["bootstrap_token"] = bootstrap;
  AuthResponse answer;
  client.do_("POST", "/v1/auth/signup", Body::json(body), answer);

  if (answer.user.isAdmin) writeStdout("Account created — you are the platform admin.\n");
  if (!answer.user.emailVerifiedAt)
    writeStdout(
        "Check your inbox to confirm your email (needed before deploying): skorra verify TOKEN\n");
  return answer.token;
}

void runLogin(Command& cmd, const Args&) {
  Config config = loadConfig();
  const std::string& api = cmd.getString("api");
  if (!api.empty()) config.apiUrl = api;
  Client client = newClient(config);

  std::string token = cmd.getString("token");
  if (token.empty()) token = signIn(cmd, client);

  // The token reaches the file only once the platform has accepted it.
  client.token = token;
  MeUser me;
  client.do_("GET", "/v1/me", Body::none(), me);

  updateConfig([&](Config& c) {
    c.apiUrl = config.apiUrl;
    c.token = token;
  });
  writeStdout(strf("Logged in to %s as %s\n", config.apiUrl, me.user.email));
}

void runVerify(Command& cmd, const Args& args) {
  auto [config, client] = setup();
  if (cmd.getBool("resend")) {
    client.do_("POST", "/v1/me/verify-email");
    writeStdout("Verification email sent.\n");
    return;
  }
  if (args.size() != 1) throw Error("pass the token from the email, or --resend");
  FormBody body{{"token", args[0]}};
  client.do_("POST", "/v1/auth/verify-email", Body::json(body));
  writeStdout("Email verified.\n");
}

void runLogout(Command&, const Args&) {
  auto [config, client] = setup();
  if (!config.token.empty()) {
    // Forgetting the token locally matters more than revoking it: a refused or failed
    // revocation still signs the user out here.
    try {
      client.do_("POST", "/v1/auth/logout");
    } catch (const std::exception&) {
    }
  }
  updateConfig([](Config& c) { c.token.clear(); });
  writeStdout("Logged out\n");
}

void runWhoami(Command&, const Args&) {
  auto [config, client] = setup();
  MeResponse me;
  client.do_("GET", "/v1/me", Body::none(), me);
  if (jsonOut) {
    printJSON(me);
    return;
  }
  writeStdout(strf("%s <%s>\n", me.user.name, me.user.email));
}

}  // namespace

CommandPtr loginCmd() {
  auto cmd = cli::leaf(
      "login",
      "Log in with email/password or a personal access token (--signup creates an account)",
      runLogin);
  cmd->stringFlag("api", 0, "", "API URL (e.g. https://api.skorra.example)");
  cmd->stringFlag("token", 0, "", "personal access token (skips password prompt)");
  cmd->stringFlag("email", 0, "", "account email");
  cmd->boolFlag("signup", 0, false, "create a new account");
  cmd->stringFlag("bootstrap-token", 0, "",
                  "installer's token, needed for the first (admin) account");
  return cmd;
}

CommandPtr logoutCmd() {
  return cli::leaf("logout", "Revoke the current session and forget it", runLogout);
}

CommandPtr whoamiCmd() {
  return cli::leaf("whoami", "Show the current user", runWhoami);
}

CommandPtr verifyCmd() {
  auto cmd = cli::leaf("verify [TOKEN]",
                       "Confirm your email address (token from the email), or --resend it",
                       runVerify, cli::maximumNArgs(1));
  cmd->boolFlag("resend", 0, false, "send a new verification email");
  return cmd;
}

}  // namespace skorra::commands
