#pragma once

// Persistent RAM (the crash region) is valid only across boots of the same
// image: start-up compares the image's GNU build ID with the one stored in
// the region and wipes the region when they differ or none is stored.

#include <cstddef>

#include "pw_persistent_ram/persistent_buffer.h"
#include "pw_span/span.h"

namespace vek::boot {

inline constexpr size_t kGnuBuildIdSize = 20;

// The build ID of the image that last wiped persistent RAM.
pw::persistent_ram::PersistentBuffer<kGnuBuildIdSize>& persistent_build_id();

// Keeps persistent RAM when it belongs to `build_id` (returns true), else
// wipes it (every range of the wipe table) and stores `build_id`. Logs what
// it did.
bool ValidatePersistentRam(pw::span<const std::byte> build_id);

}  // namespace vek::boot
