#pragma once
// The persistent volume of a service instance.

#include <cstdint>
#include <string>
#include <tuple>

#include "core/client.hpp"
#include "core/config.hpp"
#include "json/record.hpp"

namespace skorra::commands {

struct Volume {
  std::string id;
  std::string mountPath;
  int64_t sizeMB = 0;
  std::string backupSchedule;
  std::string backupMode;
  std::string lastBackupAt;  // as the platform writes it
  std::string restoreStatus;
  static constexpr auto jsonFields() {
    return std::make_tuple(json::field("id", &Volume::id),
                           json::field("mount_path", &Volume::mountPath),
                           json::field("size_mb", &Volume::sizeMB),
                           json::field("backup_schedule", &Volume::backupSchedule),
                           json::field("backup_mode", &Volume::backupMode),
                           json::field("last_backup_at", &Volume::lastBackupAt),
                           json::field("restore_status", &Volume::restoreStatus));
  }
};

// The volume of the link's service in the link's environment; the caller has made sure that
// the link names a service.
Volume instanceVolume(Client& client, const Link& link);

}  // namespace skorra::commands
