// "volume" and "backup": the linked service's persistent volume, its backups and restores.

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "commands/commands.hpp"
#include "commands/volumes.hpp"
#include "core/api_path.hpp"
#include "core/output.hpp"
#include "core/prompt.hpp"
#include "core/resolve.hpp"
#include "text/format.hpp"
#include "text/text.hpp"

namespace skorra::commands {
namespace {

// One entry of a volume's backup list, decoded field by field through jsonFields; when size_bytes
// is absent, sizeBytes stays empty, and the table shows it as "-".
struct Backup {
  std::string id;
  std::string kind;
  std::string status;
  std::optional<int64_t> sizeBytes;
  std::string createdAt;  // shown exactly as received
  std::string error;
  static constexpr auto jsonFields() {
    return std::make_tuple(
        json::field("id", &Backup::id), json::field("kind", &Backup::kind),
        json::field("status", &Backup::status), json::field("size_bytes", &Backup::sizeBytes),
        json::field("created_at", &Backup::createdAt), json::field("error", &Backup::error));
  }
};

// Only the id is read from the answer to starting a backup; runBackupCreate prints it.
struct StartedBackup {
  std::string id;
  static constexpr auto jsonFields() {
    return std::make_tuple(json::field("id", &StartedBackup::id));
  }
};

// The id passes through seg, so a volume id of ".." becomes "%2E%2E" and stays one segment under
// /v1/volumes.
std::string volumePath(const std::string& id) {
  return "/v1/volumes/" + seg(id);
}

// Every volume command and backup create and list act on the linked service only.
LinkedSession linkedService() {
  auto s = linked();
  requireService(s.link);
  return s;
}

// Destroying data needs the word typed exactly; end of input counts as no answer.
void confirmWord(const std::string& label, const std::string& word) {
  // The answer must equal the word exactly, so "delete" or an empty answer throws "aborted" before
  // any request is sent.
  if (promptOrEmpty(label) != word) throw Error("aborted");
}

// Sends all three settings every time: flags that were not given carry the defaults set in
// volumeCmd, so "add /data" asks for 5120 MB, backups "none" and mode "online".
void runVolumeAdd(Command& cmd, const Args& args) {
  auto s = linkedService();
  json::Any body = json::Any::object();
  body["mount_path"] = args[0];
  body["size_mb"] = cmd.getInt("size");
  body["backup_schedule"] = cmd.getString("backups");
  body["backup_mode"] = cmd.getString("backup-mode");

  Volume volume;
  s.client.do_("POST", instancePath(s.link.serviceId, s.link.environmentId) + "/volume",
               Body::json(body), volume);
  // sizeMB is cast to long long to match %lld, whatever type int64_t is on the platform.
  writeStdout(strf("Volume %s mounted at %s (%lld MB). Redeploy to attach it: skorra redeploy\n",
                   volume.id, volume.mountPath, static_cast<long long>(volume.sizeMB)));
}

void runVolumeSet(Command& cmd, const Args&) {
  auto s = linkedService();
  // The volume is fetched first only for its id, because the PATCH goes to /v1/volumes/<id> and
  // not to the instance path.
  Volume volume = instanceVolume(s.client, s.link);
  // Only what was given changes; a given zero value is sent too.
  json::Any body = json::Any::object();
  if (cmd.changed("size")) body["size_mb"] = cmd.getInt("size");
  if (cmd.changed("backups")) body["backup_schedule"] = cmd.getString("backups");
  if (cmd.changed("backup-mode")) body["backup_mode"] = cmd.getString("backup-mode");
  // With no flags given the body is an empty object; the answer is discarded and nothing is
  // printed.
  s.client.do_("PATCH", volumePath(volume.id), Body::json(body));
}

void runVolumeShow(Command&, const Args&) {
  auto s = linkedService();
  // The volume is printed as JSON whether or not JSON output was asked for.
  printJSON(instanceVolume(s.client, s.link));
}

void runVolumeRm(Command&, const Args&) {
  auto s = linkedService();
  // Fetched before prompting, so the prompt can name the mount path and the delete can target the
  // volume's id.
  Volume volume = instanceVolume(s.client, s.link);
  confirmWord(
      strf("This permanently deletes the data at %s. Type DELETE to confirm: ", volume.mountPath),
      "DELETE");
  // Query gives "?confirm=true", so the request is DELETE /v1/volumes/<id>?confirm=true.
  s.client.do_("DELETE", volumePath(volume.id) + Query().add("confirm", "true").str());
}

void runBackupCreate(Command&, const Args&) {
  auto s = linkedService();
  Volume volume = instanceVolume(s.client, s.link);
  StartedBackup started;
  s.client.do_("POST", volumePath(volume.id) + "/backups", Body::none(), started);
  writeStdout("Backup " + started.id + " started\n");
}

void runBackupList(Command&, const Args&) {
  auto s = linkedService();
  Volume volume = instanceVolume(s.client, s.link);
  ListResp<Backup> list;
  s.client.do_("GET", volumePath(volume.id) + "/backups", Body::none(), list);
  if (jsonOut) {
    printJSON(list.data);
    return;
  }
  std::vector<std::vector<std::string>> rows;
  for (const auto& b : list.data) {
    // A missing size shows as "-"; status is upper-cased and createdAt is left as received.
    std::string size = b.sizeBytes ? humanBytes(*b.sizeBytes) : "-";
    rows.push_back({b.id, b.kind, toUpper(b.status), size, b.createdAt, b.error});
  }
  table("ID\tKIND\tSTATUS\tSIZE\tCREATED\tERROR", rows);
}

void runBackupRestore(Command&, const Args& args) {
  // Goes through setup rather than linkedService: the backup id alone names what is restored, so
  // no linked service is looked up.
  auto s = setup();
  confirmWord("Current data will be replaced. Type RESTORE to confirm: ", "RESTORE");
  s.client.do_("POST", "/v1/backups/" + seg(args[0]) + "/restore");
  // The command does not wait for the restore; its progress is read later through restore_status.
  writeStderr("Restore started; `skorra volume show` reports restore_status\n");
}

}  // namespace

// GETs <instance path>/volume; an empty answer body leaves the returned Volume
// default-constructed, with an empty id and sizeMB 0.
Volume instanceVolume(Client& client, const Link& link) {
  Volume volume;
  client.do_("GET", instancePath(link.serviceId, link.environmentId) + "/volume", Body::none(),
             volume);
  return volume;
}

CommandPtr volumeCmd() {
  auto group = std::make_unique<Command>("volume", "Manage the linked service's persistent volume");

  auto add = cli::leaf("add MOUNT_PATH", "Attach a volume (the service then runs a single replica)",
                       runVolumeAdd, cli::exactArgs(1));
  // These defaults are sent as they are, since runVolumeAdd does not check which flags were given.
  add->intFlag("size", 0, 5120, "size in MB");
  add->stringFlag("backups", 0, "none", "backup schedule: none, daily, weekly");
  add->stringFlag("backup-mode", 0, "online", "online, or stop (consistent, brief downtime)");

  auto set = cli::leaf("set", "Change size or backup settings", runVolumeSet);
  // These defaults are never sent: runVolumeSet includes a flag only when it was given.
  set->intFlag("size", 0, 0, "new size in MB (grow only)");
  set->stringFlag("backups", 0, "", "none, daily, weekly");
  set->stringFlag("backup-mode", 0, "", "online or stop");

  auto show = cli::leaf("show", "Show the volume", runVolumeShow);

  auto rm = cli::leaf("rm", "Delete the volume and ALL its data", runVolumeRm);

  group->add(std::move(add));
  group->add(std::move(set));
  group->add(std::move(show));
  group->add(std::move(rm));
  return group;
}

CommandPtr backupCmd() {
  auto group =
      std::make_unique<Command>("backup", "Back up and restore the linked service's volume");
  group->aliases = {"backups"};

  auto create = cli::leaf("create", "Start a backup now", runBackupCreate);

  auto list = cli::leaf("list", "List backups", runBackupList);

  // Takes exactly one argument, the backup id, which runBackupRestore escapes with seg.
  auto restore =
      cli::leaf("restore BACKUP_ID",
                "Replace the volume's data with a backup (the service is stopped meanwhile)",
                runBackupRestore, cli::exactArgs(1));

  group->add(std::move(create));
  group->add(std::move(list));
  group->add(std::move(restore));
  return group;
}

}  // namespace skorra::commands
