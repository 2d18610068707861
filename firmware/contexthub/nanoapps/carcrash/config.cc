/*
 * Builds the starting configuration for crash detection and gives the rest of the program access
 * to the active one. ConfigManager keeps a direct and an indirect configuration, both starting
 * from ResetConfig(), and GetConfig() returns whichever one getActiveConfig() selects. The
 * singleton must be initialized before GetConfig() or either of the limit getters runs, because
 * the check halts the program otherwise.
 */
#include "carcrash/config.h"

#include "chre/util/singleton.h"
#include "pw_assert/check.h"

namespace carcrash {

using ConfigManagerSingleton = ::chre::Singleton<ConfigManager>;

carcrash_CarCrashConfig DefaultConfig() {
  carcrash_CarCrashConfig config = carcrash_CarCrashConfig_init_default;
  config.audio_validator_config = carcrash_AudioValidatorConfig_init_default;
  config.sensor_fault_config = carcrash_SensorFaultConfig_init_default;
  config.sensor_config = carcrash_SensorConfig_init_default;
  config.crash_detector_config = carcrash_CrashDetectorConfig_init_default;
  config.system_config = carcrash_SystemConfig_init_default;
  config.activity_recognition_config = carcrash_ActivityRecognitionConfig_init_default;
  return config;
}

carcrash_CarCrashConfig ResetConfig() {
  carcrash_CarCrashConfig config = DefaultConfig();
  // 5'000'000 ns is 5 ms, so both motion sensors ask for 200 samples a second.
  config.sensor_config.accel_interval_ns = 5'000'000;
  config.sensor_config.gyro_interval_ns = 5'000'000;
  return config;
}

ConfigManager::ConfigManager() : direct_(ResetConfig()), indirect_(ResetConfig()) {}

void ConfigManager::SetDirect(const carcrash_CarCrashConfig& config) {
  direct_ = config;
  has_direct_ = true;
}

void ConfigManager::ResetDirect() {
  direct_ = ResetConfig();
  has_direct_ = false;
}

void ConfigManager::SetIndirect(const carcrash_CarCrashConfig& config) { indirect_ = config; }

void ConfigManager::ResetIndirect() { indirect_ = ResetConfig(); }

const carcrash_CarCrashConfig& GetConfig() {
  PW_CHECK(ConfigManagerSingleton::isInitialized(), "ConfigManagerSingleton::isInitialized()");
  return ConfigManagerSingleton::get()->getActiveConfig();
}

uint32_t HeapFallbackLimit() {
  const uint32_t limit = GetConfig().system_config.heap_fallback_limit_bytes;
  // The configured value can lower the limit but cannot lift it above
  // kDefaultHeapFallbackLimitBytes.
  return limit < kDefaultHeapFallbackLimitBytes ? limit : kDefaultHeapFallbackLimitBytes;
}

uint32_t MessageBufferBytes() {
  const uint32_t bytes = GetConfig().system_config.message_buffer_bytes;
  return bytes < kDefaultMessageBufferBytes ? bytes : kDefaultMessageBufferBytes;
}

}  // namespace carcrash
