#pragma once

// A buffer of picture data outside the framebuffer (a converted copy of a
// framebuffer region, for example), owned by whoever holds the object: its
// memory is given back when the object is destroyed.

#include <cstddef>

#include "pw_status/status.h"

namespace vek::mf_services::display {

class GraphicBuffer {
 public:
  virtual ~GraphicBuffer() = default;
  // Takes `size` bytes: ALREADY_EXISTS while the buffer holds memory,
  // RESOURCE_EXHAUSTED when there is none to take.
  virtual pw::Status Allocate(size_t size) = 0;
  // The memory (null before Allocate succeeded) and its size in bytes.
  virtual void* Data() = 0;
  virtual size_t Size() const = 0;

 protected:
  GraphicBuffer() = default;
};

}  // namespace vek::mf_services::display
