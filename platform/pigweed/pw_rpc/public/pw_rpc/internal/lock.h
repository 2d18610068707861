#pragma once

// The RPC framework's global lock. It is a pw::sync::Mutex of whichever
// pw_sync back end the program links: the kernel's on the MCU, the standard
// library's in the application processor's programs.

#include "pw_sync/mutex.h"

#define PW_RPC_LOCKED  // documentation: called with rpc_lock() held

namespace pw::rpc::internal {

pw::sync::Mutex& rpc_lock();

}  // namespace pw::rpc::internal
