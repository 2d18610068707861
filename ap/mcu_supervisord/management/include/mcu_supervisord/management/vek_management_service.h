#pragma once

// The MCU management Binder service, IVekManagementService/default: takes
// dynamic configuration into the Kolvar flag packages, restarts the MCU (by
// ending the daemon 5 s after the first request) and answers feature gates
// of the running firmware. Configuration and restarts are taken only from
// the system uid; other callers get EX_SECURITY. Its dump names what the
// daemon refused.

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>

#include "aidl/com/norvale/android/wearable/zandrel/vek/aidl/IVekManagementService.h"
#include "mcu_supervisord/image/vek_manifest.h"
#include "mcu_supervisord/kolvar/kolvar_package.h"
#include "mcu_supervisord/kolvar/settings_client.h"
#include "mcu_supervisord/rpc_pool/data_link_pool.h"
#include "pw_status/status.h"

namespace mcu_supervisord {

namespace vek_aidl = ::aidl::com::norvale::android::wearable::zandrel::vek::aidl;

inline constexpr char kVekManagementServiceInstance[] =
    "com.norvale.android.wearable.zandrel.vek.aidl.IVekManagementService/default";
// The property naming the system uid (the platform's is 1000).
inline constexpr char kSystemUidProperty[] = "ro.vendor.mcu_supervisord.system_uid";
inline constexpr int kPlatformSystemUid = 1000;

class VekManagementService : public vek_aidl::BnVekManagementService {
 public:
  struct Hooks {
    std::function<void(int)> exit;       // ends the process
    std::function<uid_t()> calling_uid;  // the caller of the running call
  };

  VekManagementService(settings::SettingsClientOpener open, kolvar::PackageManager& packages,
                       std::shared_ptr<const VekManifest> manifest, Hooks hooks);

  ndk::ScopedAStatus updateDynamicConfiguration(
      const vek_aidl::DynamicConfiguration& configuration) override;
  ndk::ScopedAStatus requestReboot() override;
  ndk::ScopedAStatus addSkorvelEventListener(
      const std::shared_ptr<vek_aidl::IVekSkorvelEventListener>& listener) override;
  ndk::ScopedAStatus isVekFeatureEnabled(int32_t feature_id,
                                         std::optional<vek_aidl::VekFeatureGate>* result) override;
  // The daemon's dump (service_dump): what its data links and its binders
  // refused since it started.
  binder_status_t dump(int fd, const char** args, uint32_t count) override;

 private:
  bool CallerIsSystem(const char* method) const;

  settings::SettingsClientOpener open_;
  kolvar::PackageManager& packages_;
  std::shared_ptr<const VekManifest> manifest_;
  Hooks hooks_;
  std::atomic<bool> reboot_requested_{false};
};

// Starts the service on a thread of its own: boot processing of the flag
// packages, registration, then the thread joins the binder pool.
class AidlVekManagementService {
 public:
  static void Start(DataLinkPool& pool, std::shared_ptr<const VekManifest> manifest,
                    std::shared_ptr<base_stats_helper::BaseStatsHelper> stats);
  static pw::Status DoStart(settings::SettingsClientOpener open,
                            std::shared_ptr<const VekManifest> manifest,
                            std::unique_ptr<kolvar::PackageStorage> storage,
                            std::shared_ptr<base_stats_helper::BaseStatsHelper> stats);
};

}  // namespace mcu_supervisord
