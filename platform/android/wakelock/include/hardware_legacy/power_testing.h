#pragma once

// Host-only test hook of the wake-lock stand-in: a hook installed here runs
// at the start of every acquire_wake_lock and release_wake_lock call, on
// the caller's thread, before the call touches the files. A test counts
// calls with it, or blocks in it to make a call hang.

#include <functional>

namespace vek::wakelock {

// `call` is "acquire_wake_lock" or "release_wake_lock".
using CallHook = std::function<void(const char* call, const char* id)>;

// Installs `hook` (empty: none); returns the hook it replaces.
CallHook SetCallHookForTesting(CallHook hook);

}  // namespace vek::wakelock
