#pragma once

// The offload state of a UI-engine session's engine, as the MCU reports it.

#include <cstdint>

namespace aidl::vendor::norvale::diagnostic_display_offload {

enum class OffloadState : int8_t {};

}  // namespace aidl::vendor::norvale::diagnostic_display_offload
