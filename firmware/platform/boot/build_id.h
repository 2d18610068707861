#pragma once

// The GNU build ID of the running image (the linker's 20-byte SHA-1 of the
// image, in its `.note.gnu.build-id` note). Empty when the image has none.

#include <cstddef>

#include "pw_span/span.h"

namespace vek::boot {

pw::span<const std::byte> GnuBuildId();

// The descriptor of the first GNU build-ID note (type 3, name "GNU") in a
// run of ELF notes; empty when there is none or the notes are malformed.
pw::span<const std::byte> FindGnuBuildIdInNotes(pw::span<const std::byte> notes);

}  // namespace vek::boot
