#pragma once

// The channel adapter's send queues: one byte stream per channel (its
// messages in their wire form, back to back), held in blocks of one pool
// shared by all channels. A channel takes blocks as its stream grows and
// gives them back as it drains, up to a cap of its own: a burst on one
// channel fits while the others are quiet, and a channel whose peer stops
// reading holds at most its cap.
//
// Not thread-safe: the owner's lock guards it.

#include <array>
#include <cstddef>
#include <cstdint>

#include "vek/mf_services/ap/message_service_channels.h"

namespace vek::mf_services::ap {

class SendQueues {
 public:
  static constexpr size_t kBlockBytes = 256;
  static constexpr size_t kBlocks = 256;  // 64 KiB for all channels

  SendQueues();
  SendQueues(const SendQueues&) = delete;
  SendQueues& operator=(const SendQueues&) = delete;

  // The most blocks `channel` may hold (0 at start).
  void SetCap(uint8_t channel, uint16_t blocks);

  // Appends `size` bytes to the channel's stream: all of them, or none when
  // the pool or the channel's cap has no room for them.
  bool Push(uint8_t channel, const uint8_t* data, size_t size);
  // Copies up to `size` bytes from the front of the stream without removing
  // them; returns how many.
  size_t Peek(uint8_t channel, uint8_t* out, size_t size) const;
  // Removes `size` bytes (no more than are queued) from the front.
  void Discard(uint8_t channel, size_t size);

  size_t bytes(uint8_t channel) const { return streams_[channel].bytes; }
  uint16_t blocks(uint8_t channel) const { return streams_[channel].blocks; }
  uint16_t free_blocks() const { return free_count_; }

 private:
  static constexpr uint16_t kNone = 0xFFFF;

  struct Stream {
    uint16_t head = kNone;     // the block of the first byte
    uint16_t tail = kNone;     // the block the next byte goes into
    uint16_t head_offset = 0;  // of the first byte in the head block
    uint16_t tail_fill = 0;    // bytes used in the tail block
    uint32_t bytes = 0;
    uint16_t blocks = 0;
    uint16_t cap = 0;
  };

  uint16_t Take();
  void Give(uint16_t block);

  std::array<std::array<uint8_t, kBlockBytes>, kBlocks> storage_;
  std::array<uint16_t, kBlocks> next_;
  uint16_t free_head_ = kNone;
  uint16_t free_count_ = 0;
  std::array<Stream, kNumberChannels> streams_{};
};

}  // namespace vek::mf_services::ap
