// copro_fw_updated: boots the co-processor, keeps its firmware and misc data
// up to date, follows its power events and serves "vendor.tolvek_reset".
#include <android/log.h>

#include <cstdlib>
#include <memory>

#include "android-base/properties.h"
#include "copro_fw_update/tolvek_daemon.h"

int main() {
  // The daemon first: the updater's constructor sets the log tag and level.
  auto daemon = std::make_unique<TolvekDaemon>();
  const std::string presence = android::base::GetProperty(kTolvekPresenceProperty, "");
  const int value = std::atoi(presence.c_str());
  __android_log_print(ANDROID_LOG_INFO, nullptr, "aon_len: %d, ro.vendor.ov_aon_presence: %d ",
                      static_cast<int>(presence.size()), value);
  if (value != 0) {
    daemon->startTolvekDaemon();
    return 0;
  }
  __android_log_print(ANDROID_LOG_INFO, nullptr, "OV AON not present: Do not perform PIL");
  return -19;
}
