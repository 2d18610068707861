#pragma once

#include <cstddef>

#include "chre/core/nanoapp.h"
#include "chre/util/unique_ptr.h"

namespace chre {

// A built-in nanoapp's entry in the static list: returns a new nanoapp
// record (empty when it cannot be allocated).
using StaticNanoappInitFunction = UniquePtr<Nanoapp>();

// The built-in nanoapps, in load order, and their count. The list belongs to
// the firmware's nanoapps.
extern StaticNanoappInitFunction* const kStaticNanoappList[];
extern const size_t kStaticNanoappCount;

// Starts the built-in nanoapps on the event loop (on the CHRE task, after
// the event loop manager's late initialisation).
void loadStaticNanoapps();

}  // namespace chre
