/*
 * Metrics, webhook, notification, billing, usage and admin commands. Each one's handler throws
 * that the named command is not available in this build.
 */
#include "commands/pending.hpp"

namespace skorra::commands {

CommandPtr metricsCmd() { return pendingCmd("metrics", "Show metrics"); }
CommandPtr webhookCmd() { return pendingCmd("webhook", "Manage webhooks"); }
CommandPtr notificationsCmd() { return pendingCmd("notifications", "Notification settings"); }
CommandPtr billingCmd() { return pendingCmd("billing", "Billing"); }
CommandPtr usageCmd() { return pendingCmd("usage", "Usage report"); }
CommandPtr adminCmd() { return pendingCmd("admin", "Administration"); }

}  // namespace skorra::commands
