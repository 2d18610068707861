#pragma once

// The wear-comms budget as the board builds it, with a helper that makes
// an empty transmit frame.

#include <cstddef>
#include <optional>
#include <utility>

#include "vek/mf_services/wear_comms_offload/budget.h"

namespace vek::mf_services::wear_comms_offload::testing {

struct Pools : Budget {
  // A frame of `size` bytes (header included); null when a pool is empty.
  UniquePtr<TxMessage> NewTxMessage(size_t size) {
    std::optional<pw::multibuf::MultiBuf> buffer = frames.AllocateContiguous(size);
    if (!buffer.has_value()) return nullptr;
    return tx_messages.MakeUnique(std::move(*buffer));
  }
};

}  // namespace vek::mf_services::wear_comms_offload::testing
