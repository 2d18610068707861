#pragma once

// System properties on the host. A value holds at most 91 characters
// (PROP_VALUE_MAX less its terminator); a longer one is refused unless the
// name starts with "ro.". A "ro." property, once set, cannot change.
//
// Each property is the file "/dev/__properties__/<name>" under the path root
// (platform/pathroot), shared by every program of the simulated watch; when
// no root is set the properties live in this process only.

#include <chrono>
#include <climits>
#include <cstdint>
#include <string>

namespace android::base {

inline constexpr size_t kPropertyValueMax = 92;  // with the terminator

std::string GetProperty(const std::string& key, const std::string& default_value);
// "1", "y", "yes", "on", "true" are true; "0", "n", "no", "off", "false"
// false; anything else gives the default.
bool GetBoolProperty(const std::string& key, bool default_value);
// A decimal, octal ("0...") or hexadecimal ("0x...") integer within
// [min, max]; anything else (missing, malformed, out of range) gives the
// default.
int64_t GetIntProperty(const std::string& key, int64_t default_value, int64_t min = INT64_MIN,
                       int64_t max = INT64_MAX);
bool SetProperty(const std::string& key, const std::string& value);
// Waits until the property reads `expected_value` (true) or the time runs
// out (false). The time-out runs on pw_chrono_stl's clock (a test's virtual
// clock when one is in use); the value is checked whenever this program sets
// a property and every 10 ms of real time, for other programs' changes.
bool WaitForProperty(const std::string& key, const std::string& expected_value,
                     std::chrono::milliseconds relative_timeout = std::chrono::milliseconds::max());

// A number that changes whenever a property is set, by this program or
// (under a path root) by any program of the simulated watch.
uint32_t GetPropertySerial();
// Polls until the serial differs from `serial`; returns the new one.
uint32_t WaitForPropertySerialChange(uint32_t serial);

// For tests in the place of init, which sets the "ro." properties: sets the
// property whatever it held.
bool SetPropertyForTesting(const std::string& key, const std::string& value);

}  // namespace android::base
