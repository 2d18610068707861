#pragma once

// What the Binder stand-in counts for the process.

#include <cstdint>

namespace vek::binder_ndk {

// Incoming transactions this process's binders refused since start-up: a
// parcel for another interface, one the handler could not read
// (STATUS_BAD_VALUE, STATUS_NOT_ENOUGH_DATA) or an unknown code. Each is
// logged to standard error the first time, then at most once a minute with
// the count since the previous line.
uint32_t RefusedTransactionCount();

}  // namespace vek::binder_ndk
