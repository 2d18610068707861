/*
 * Holds the build's values as constant strings and returns them as NUL-terminated pointers or,
 * where a value may be empty, as optional views. The macros must be string literals, because they
 * are joined by the compiler and measured with sizeof. The strings have static storage, so callers
 * may keep what they get.
 */
#include "boot/build_info.h"

#include <cstring>

// The strings sit in PSRAM text on the MCU.
#if defined(VEK_MCU)
#define VEK_BUILD_INFO_STRING __attribute__((section(".psram_text.build_info")))
#else
#define VEK_BUILD_INFO_STRING
#endif

namespace vek::build::info {
namespace {

// With version "1.2" and build id "AB1" this is "1.2-AB1"; the dash stays even when the id is
// empty.
VEK_BUILD_INFO_STRING constexpr char kVersion[] = VEK_BUILD_VERSION "-" VEK_BUILD_ANDROID_BUILD_ID;
VEK_BUILD_INFO_STRING constexpr char kDevice[] = VEK_BUILD_DEVICE;
VEK_BUILD_INFO_STRING constexpr char kCore[] = "m55";
VEK_BUILD_INFO_STRING constexpr char kTargetHw[] = VEK_BUILD_TARGET_HW;
VEK_BUILD_INFO_STRING constexpr char kApplication[] = VEK_BUILD_APPLICATION;
VEK_BUILD_INFO_STRING constexpr char kApplicationConfig[] = VEK_BUILD_APPLICATION_CONFIG;
VEK_BUILD_INFO_STRING constexpr char kReleaseConfiguration[] = VEK_BUILD_RELEASE_CONFIGURATION;

// The Android build id is the tail of the version string.
constexpr size_t kAndroidBuildIdLength = sizeof(VEK_BUILD_ANDROID_BUILD_ID) - 1;

}  // namespace

const char* VersionString() { return kVersion; }

std::optional<std::string_view> AndroidBuildId() {
  if (kAndroidBuildIdLength == 0) return std::nullopt;
  // sizeof counts the NUL, hence the 1. For "1.2-AB1" the start is 8 - 1 - 3 = 4, the 'A'.
  return std::string_view(kVersion + sizeof(kVersion) - 1 - kAndroidBuildIdLength,
                          kAndroidBuildIdLength);
}

const char* Device() { return kDevice; }
const char* Core() { return kCore; }
const char* TargetHw() { return kTargetHw; }
const char* Application() { return kApplication; }

std::optional<std::string_view> ApplicationConfig() {
  // A size of 1 is the NUL alone, meaning an empty configuration.
  if (sizeof(kApplicationConfig) == 1) return std::nullopt;
  return std::string_view(kApplicationConfig, sizeof(kApplicationConfig) - 1);
}

const char* ReleaseConfiguration() { return kReleaseConfiguration; }

}  // namespace vek::build::info
