#pragma once

// The whole memory budget of wear-comms messaging, built once by the board
// (and by tests): frame buffers from a 4096-byte data area with their
// bookkeeping in another 4096 bytes, 9 transmit and 9 receive message
// objects, 2 control messages, 5 remote endpoints and 10 transmit queues.

#include <array>
#include <cstddef>

#include "pw_allocator/first_fit.h"
#include "pw_allocator/synchronized_allocator.h"
#include "pw_multibuf/simple_allocator.h"
#include "pw_sync/mutex.h"
#include "vek/mf_services/wear_comms_offload/endpoint.h"
#include "vek/mf_services/wear_comms_offload/messages.h"
#include "vek/mf_services/wear_comms_offload/pool.h"
#include "vek/mf_services/wear_comms_offload/registries.h"

namespace vek::mf_services::wear_comms_offload {

inline constexpr size_t kFrameDataBytes = 4096;
inline constexpr size_t kFrameMetadataBytes = 4096;
inline constexpr size_t kTxMessageCount = 9;
inline constexpr size_t kRxMessageCount = 9;
inline constexpr size_t kControlMessageCount = 2;
inline constexpr size_t kRemoteEndpointCount = kMaxEndpoints;
inline constexpr size_t kTxQueueCount = kMaxTxQueues;

struct Budget {
  Budget() = default;
  Budget(const Budget&) = delete;
  Budget& operator=(const Budget&) = delete;

  alignas(std::max_align_t) std::array<std::byte, kFrameDataBytes> frame_data{};
  alignas(std::max_align_t) std::array<std::byte, kFrameMetadataBytes> frame_metadata_area{};
  pw::allocator::FirstFitAllocator frame_metadata_blocks{frame_metadata_area};
  pw::allocator::SynchronizedAllocator<pw::sync::Mutex> frame_metadata{frame_metadata_blocks};
  pw::multibuf::SimpleAllocator frames{frame_data, frame_metadata};

  PoolStorage<TxMessage, kTxMessageCount> tx_message_slots{};
  PoolStorage<RxMessage, kRxMessageCount> rx_message_slots{};
  PoolStorage<ControlMessage, kControlMessageCount> control_message_slots{};
  PoolStorage<RemoteEndpoint, kRemoteEndpointCount> remote_endpoint_slots{};
  PoolStorage<TxMessageQueue, kTxQueueCount> tx_queue_slots{};

  Allocator<TxMessage> tx_messages{tx_message_slots};
  Allocator<RxMessage> rx_messages{rx_message_slots};
  Allocator<ControlMessage> control_messages{control_message_slots};
  Allocator<RemoteEndpoint> remote_endpoints{remote_endpoint_slots};
  Allocator<TxMessageQueue> tx_queues{tx_queue_slots};
};

}  // namespace vek::mf_services::wear_comms_offload
