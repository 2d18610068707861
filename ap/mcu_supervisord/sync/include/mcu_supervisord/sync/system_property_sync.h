#pragma once

// Mirrors the watch's mode properties into the MCU's sensor-framework
// registry ("/settings") and four feature settings to the MCU's settings
// service, each only when the firmware's manifest enables the feature. A
// pass runs at start and after every property change; a pass that failed
// somewhere is followed by another after 500 ms.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "mcu_supervisord/image/vek_manifest.h"
#include "mcu_supervisord/kolvar/settings_client.h"

namespace mcu_supervisord {

using RegSetFunction = std::function<bool(const char* path, const char* key, const char* value)>;

class SystemPropertySync {
 public:
  template <typename T>
  struct Property {
    std::string name;
    std::string path;
    std::string key;
    std::optional<T> written;
  };
  struct VekSetting {
    const char* name;
    uint32_t gate_id;
    bool gate_on;
    std::optional<settings::Value> sent;
  };

  SystemPropertySync(std::shared_ptr<const VekManifest> manifest,
                     settings::SettingsClientOpener open, RegSetFunction reg_set = nullptr);
  ~SystemPropertySync();

  void Start();
  // One pass: true when everything was sent (no retry needed).
  bool SyncOnce();

 private:
  void SyncThread();
  bool SyncBool(Property<bool>& property);
  bool SyncInt(Property<int>& property);
  bool SyncVekSettings();

  settings::SettingsClientOpener open_;
  RegSetFunction reg_set_;
  std::vector<Property<bool>> bool_properties_;
  Property<int> int_property_;
  std::vector<VekSetting> vek_settings_;
  std::mutex thread_mutex_;
  std::optional<std::thread> thread_;
};

}  // namespace mcu_supervisord
