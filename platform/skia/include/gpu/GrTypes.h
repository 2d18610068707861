/*
 * Small enums and one constant for the GPU headers; in the enums stored as bool, kNo is false.
 */
#pragma once

#include <cstdint>

enum GrSurfaceOrigin : int { kTopLeft_GrSurfaceOrigin, kBottomLeft_GrSurfaceOrigin };
enum class GrBackendApi : unsigned { kOpenGL, kUnsupported };
enum class GrSyncCpu : bool { kNo = false, kYes = true };
enum class GrSemaphoresSubmitted : bool { kNo = false, kYes = true };

static constexpr uint32_t kAll_GrBackendState = 0xffffffff;
