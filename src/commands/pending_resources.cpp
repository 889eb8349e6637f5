/*
 * Domain, proxy, volume, backup, bucket, template, scaling and sleep commands that only fail. Each
 * builder returns a command with the given usage and description, whose handler throws "\"NAME\"
 * is not available in this build yet". Each function taking a command and arguments throws that
 * same error at once, using the name of the command it receives.
 */
#include "commands/pending.hpp"

namespace skorra::commands {

CommandPtr domainCmd() { return pendingCmd("domain", "Manage public domains of the linked service"); }
CommandPtr tcpProxyCmd() { return pendingCmd("tcp-proxy", "Expose a TCP port of the linked service publicly (databases, game servers)"); }
void openCmd(Command& c, const Args& a) { notYetAvailable(c, a); }
CommandPtr volumeCmd() { return pendingCmd("volume", "Manage the linked service's persistent volume"); }
CommandPtr backupCmd() { return pendingCmd("backup", "Back up and restore the linked service's volume"); }
CommandPtr bucketCmd() { return pendingCmd("bucket", "S3-compatible buckets in the linked environment"); }
CommandPtr addCmd() { return pendingCmd("add", "Add from a template"); }
void templatesCmd(Command& c, const Args& a) { notYetAvailable(c, a); }
CommandPtr templateCmd() { return pendingCmd("template", "Templates"); }
CommandPtr scaleCmd() { return pendingCmd("scale", "Scale the linked service"); }
void prEnvsCmd(Command& c, const Args& a) { notYetAvailable(c, a); }
void sleepCmd(Command& c, const Args& a) { notYetAvailable(c, a); }

}  // namespace skorra::commands
