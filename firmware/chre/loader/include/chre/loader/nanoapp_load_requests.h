#pragma once

// Nanoapp loads requested by the host: the fragments of LoadNanoappRequest
// messages go into the load manager, every fragment is answered with a
// LoadNanoappResponse (HostMessageHandlers::sendFragmentResponse), and a
// complete binary is handed to an event loop, which opens and starts it and
// (unless the host asked for the answer before the start) sends the last
// answer with the start result.
//
// loadNanoappData runs on the host-receive thread; the finishing callback on
// the event loop.

#include <cstddef>
#include <cstdint>

#include "chre/core/event_loop.h"
#include "chre/core/event_loop_common.h"
#include "chre/core/nanoapp.h"
#include "chre/loader/nanoapp_load_manager.h"
#include "chre/util/unique_ptr.h"

namespace chre {

// The event loop that starts a loaded nanoapp.
using LoadEventLoopSelector = EventLoop& (*)(Nanoapp& nanoapp);

struct LoadNanoappCallbackData {
  uint64_t appId;
  uint32_t transactionId;
  uint16_t hostClientId;
  UniquePtr<Nanoapp> nanoapp;
  uint32_t fragmentId;
  // Answer only after the start attempt.
  bool sendFragmentResponse;
  LoadEventLoopSelector selectEventLoop;
};

// The runtime's first event loop.
EventLoop& defaultLoadEventLoop(Nanoapp& nanoapp);

// One fragment of a load (fragment 0: the whole binary; 1, 2, ...: parts).
void loadNanoappData(uint16_t hostClientId, uint32_t transactionId, uint64_t appId,
                     uint32_t appVersion, uint32_t appFlags, uint32_t targetApiVersion,
                     const void* buffer, size_t bufferLen, uint32_t fragmentId, size_t appBinaryLen,
                     bool respondBeforeStart,
                     LoadEventLoopSelector selectEventLoop = defaultLoadEventLoop);

// On the event loop: starts a completely received nanoapp.
void finishLoadingNanoappCallback(SystemCallbackType type,
                                  UniquePtr<LoadNanoappCallbackData>&& data);

// The runtime's load manager (host-receive thread).
NanoappLoadManager& getNanoappLoadManager();

}  // namespace chre
