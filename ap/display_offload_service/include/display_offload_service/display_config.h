#pragma once

// The display configuration: conversions between the platform's brightness
// (0 to 1) and the panel's display brightness values (DBV), for the
// always-on (doze) and the interactive (normal) curves. This build carries
// the panel's curves in code: both are linear, the doze curve over
// [kMinDozeDbv, kMaxDozeDbv] and the normal one over [kMinNormalDbv,
// kMaxNormalDbv].

#include <cstdint>

namespace vendor::norvale::wearable::display::common {

class DisplayConfig {
 public:
  static constexpr uint32_t kMinDozeDbv = 8;
  static constexpr uint32_t kMaxDozeDbv = 1023;
  static constexpr uint32_t kMinNormalDbv = 16;
  static constexpr uint32_t kMaxNormalDbv = 4095;
  // The highest DBV the interactive curve may use.
  static constexpr uint32_t kTransitionPointDbv = 3514;

  virtual ~DisplayConfig() = default;

  // The process's configuration.
  static DisplayConfig& GetInstance();

  // Loads the configuration; false when it cannot be used.
  virtual bool initialize();
  bool loaded() const { return loaded_; }

  virtual uint32_t getDozeDbv(double brightness) const;
  virtual uint32_t getNormalDbv(double brightness) const;
  virtual double getDozeBrightness(uint32_t dbv) const;
  virtual double getNormalBrightness(uint32_t dbv) const;
  virtual uint32_t getTransitionPointDbv() const { return kTransitionPointDbv; }

 protected:
  bool loaded_ = false;
};

}  // namespace vendor::norvale::wearable::display::common
