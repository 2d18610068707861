#pragma once

// Display offload across JNI: the receive paths the natives share (also
// the fuzz target's entry), the send up-call, and the offload layer's host.

#include <stdint.h>

#include "jni/jni_bridge.h"

namespace ostel_jni {

// Hands one peer message to the engine's offload message callback.
int ReceiveMessage(gluecontext* engine, const uint8_t* header, int header_length, const uint8_t* payload,
                   int payload_length);
// Hands `length` bytes of an `array_length`-byte message to the engine's
// message pipe; a length beyond the array is refused (22).
int HandlePipeMessage(gluecontext* engine, const uint8_t* data, int array_length, int length);
// `offloadSendMessage` on the host: its result, -22 for a missing header
// (the host is not called), -1 when the up-call cannot be made.
int SendMessage(gluecontext* ctx, const uint8_t* header, int header_length, const uint8_t* payload, int payload_length);

void AttachOffloadHost();
void DetachOffloadHost();

}  // namespace ostel_jni
