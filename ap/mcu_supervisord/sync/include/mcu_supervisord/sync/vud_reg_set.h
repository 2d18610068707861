#pragma once

// One-shot requests to the MCU's sensor framework through libsensorlink.

namespace mcu_supervisord {

// Initialises the client library once per process (a failure is retried at
// the next call).
bool VudInit();

// Sets the registry entry `path`/`key` to `value` on the MCU and waits up to
// 5 s for the answer: true only when it carried no error.
bool VudRegSet(const char* path, const char* key, const char* value);

}  // namespace mcu_supervisord
