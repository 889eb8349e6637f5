/*
 * Account, project and link commands that only fail. Each builder returns a command whose handler
 * throws "\"NAME\" is not available in this build yet". Each function taking a command and
 * arguments throws that same error at once, naming the command it is handed.
 */
#include "commands/pending.hpp"

namespace skorra::commands {

CommandPtr loginCmd() { return pendingCmd("login", "Log in"); }
void logoutCmd(Command& c, const Args& a) { notYetAvailable(c, a); }
void whoamiCmd(Command& c, const Args& a) { notYetAvailable(c, a); }
CommandPtr verifyCmd() { return pendingCmd("verify", "Confirm your email address"); }
void workspacesCmd(Command& c, const Args& a) { notYetAvailable(c, a); }
CommandPtr projectsCmd() { return pendingCmd("projects", "Manage projects"); }
CommandPtr linkCmd() { return pendingCmd("link", "Link the current directory"); }
void unlinkCmd(Command& c, const Args& a) { notYetAvailable(c, a); }
void statusCmd(Command& c, const Args& a) { notYetAvailable(c, a); }
CommandPtr initCmd() { return pendingCmd("init", "Create a project and link the current directory to it"); }
CommandPtr envCmd() { return pendingCmd("environment", "Manage environments of the linked project"); }
CommandPtr serviceCmd() { return pendingCmd("service", "Manage services of the linked project"); }
CommandPtr tokensCmd() { return pendingCmd("tokens", "Manage project tokens"); }

}  // namespace skorra::commands
