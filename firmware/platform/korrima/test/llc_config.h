/*
 * Wires mutexes, frame buffers and callback nodes that the caller owns into an LLC configuration,
 * leaving a test to supply the check function and, optionally, a client callback.
 */
#pragma once

// The buffers and values the link service gives its LLC, for tests.

#include "krm/llc/llc.h"

namespace krm::test {

struct LlcBuffers {
  pw::sync::Mutex channel_mutex;
  pw::sync::Mutex callback_mutex;
  krm_llc_Frame tx_frames[2];
  alignas(4) uint8_t rx_frame[1056];
  krm_llc_CallbackNode nodes[36];
};

// Stores addresses inside `buffers`, not copies, so `buffers` must neither move nor be destroyed
// while the config is in use.
inline void ConfigureLlc(krm_llc_Config& config, LlcBuffers& buffers,
                         krm_llc_IntegrityFunction integrity,
                         krm_llc_ClientCallback callback = nullptr, void* context = nullptr) {
  config.client_callback = callback;
  config.client_context = context;
  config.integrity = integrity;
  config.channel_mutex = &buffers.channel_mutex;
  config.callback_mutex = &buffers.callback_mutex;
  config.tx_frames[0] = &buffers.tx_frames[0];
  config.tx_frames[1] = &buffers.tx_frames[1];
  config.rx_buffer = buffers.rx_frame;
  // The count repeats the length of `nodes`; change both together.
  config.callback_nodes = krm_llc_LinkCallbackNodes(buffers.nodes, 36);
  config.empty_frames_between_inits = 10;
}

}  // namespace krm::test
