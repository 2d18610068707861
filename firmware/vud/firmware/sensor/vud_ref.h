#pragma once

#include "vud/vud_ref_counted.h"

namespace vud {

// A new reference to `p` (held for the caller's scope).
template <typename T>
refcount::reffed_ptr<T> RefOf(T* p) {
  return refcount::reffed_ptr<T>(p, refcount::kAddRef);
}

}  // namespace vud
