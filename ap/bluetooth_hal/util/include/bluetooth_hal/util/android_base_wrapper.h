#pragma once

// System properties and number parsing of the platform base library, as the
// HAL reaches them. Properties are the platform's (under the simulated
// watch's path root they are shared with its other programs, as set by
// sim/run-watch.sh); tests set them with SetProperty and clear them with
// ClearPropertiesForTesting.

#include <cstdint>
#include <string>
#include <string_view>

namespace bluetooth_hal::util {

class AndroidBaseWrapper {
 public:
  virtual ~AndroidBaseWrapper() = default;

  static AndroidBaseWrapper& GetWrapper();

  virtual std::string GetProperty(const std::string& key, const std::string& default_value) = 0;
  virtual bool GetBoolProperty(const std::string& key, bool default_value) = 0;
  virtual bool SetProperty(const std::string& key, const std::string& value) = 0;
  // Unsigned decimal or "0x"-prefixed hexadecimal, no larger than `max`.
  // On failure errno is EINVAL (no number, a sign, characters left over) or
  // ERANGE (above `max`).
  virtual bool ParseUint(const std::string& text, uint8_t* result, uint8_t max) = 0;
};

class AndroidBaseWrapperImpl : public AndroidBaseWrapper {
 public:
  std::string GetProperty(const std::string& key, const std::string& default_value) override;
  bool GetBoolProperty(const std::string& key, bool default_value) override;
  bool SetProperty(const std::string& key, const std::string& value) override;
  bool ParseUint(const std::string& text, uint8_t* result, uint8_t max) override;
};

// Sets a property as init does, "ro." ones included whatever they held.
bool SetPropertyForTesting(const std::string& key, const std::string& value);
// Puts every property this process set back to unset.
void ClearPropertiesForTesting();

}  // namespace bluetooth_hal::util
