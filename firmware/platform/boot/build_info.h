#pragma once

// Build information of this image; the values come from the build.

#include <optional>
#include <string_view>

namespace vek::build::info {

// The full version, ending in the Android build id.
const char* VersionString();
std::optional<std::string_view> AndroidBuildId();
// The board name.
const char* Device();
// "m55".
const char* Core();
// The hardware revision name.
const char* TargetHw();
// The application name of this build.
const char* Application();
std::optional<std::string_view> ApplicationConfig();
const char* ReleaseConfiguration();

}  // namespace vek::build::info
