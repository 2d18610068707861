/*
 * Each stream is a singly linked chain of pool blocks, and the free blocks form another chain
 * through the same next_ array, so a block is on exactly one of them. Push appends at the tail and
 * Discard consumes from the head, returning drained blocks; Peek walks the chain without changing
 * it.
 */
#include "vek/mf_services/ap/send_queues.h"

#include <algorithm>
#include <cstring>

#include "pw_assert/check.h"

namespace vek::mf_services::ap {

SendQueues::SendQueues() {
  for (size_t b = 0; b < kBlocks; ++b) Give(static_cast<uint16_t>(b));
}

// Lowering a cap below the blocks held frees nothing; pushes then fail until enough has drained.
void SendQueues::SetCap(uint8_t channel, uint16_t blocks) { streams_[channel].cap = blocks; }

// Does not check for an empty free list: Push makes sure of enough blocks first. Clearing the link
// matters because Peek stops at kNone.
uint16_t SendQueues::Take() {
  const uint16_t block = free_head_;
  free_head_ = next_[block];
  next_[block] = kNone;
  --free_count_;
  return block;
}

void SendQueues::Give(uint16_t block) {
  next_[block] = free_head_;
  free_head_ = block;
  ++free_count_;
}

bool SendQueues::Push(uint8_t channel, const uint8_t* data, size_t size) {
  Stream& stream = streams_[channel];
  const size_t room = stream.tail == kNone ? 0 : kBlockBytes - stream.tail_fill;
  // With 200 bytes in the tail block, room is 56: pushing 56 needs no block, pushing 57 needs one.
  const size_t beyond = size > room ? size - room : 0;
  const size_t needed = (beyond + kBlockBytes - 1) / kBlockBytes;
  // Decided before anything is modified, so a refused push leaves no partial message in the
  // stream.
  if (needed > free_count_ || stream.blocks + needed > stream.cap) return false;
  size_t done = 0;
  while (done < size) {
    if (stream.tail == kNone || stream.tail_fill == kBlockBytes) {
      const uint16_t block = Take();
      if (stream.tail == kNone) {
        stream.head = block;
        stream.head_offset = 0;
      } else {
        next_[stream.tail] = block;
      }
      stream.tail = block;
      stream.tail_fill = 0;
      ++stream.blocks;
    }
    const size_t take = std::min(size - done, kBlockBytes - stream.tail_fill);
    std::memcpy(storage_[stream.tail].data() + stream.tail_fill, data + done, take);
    stream.tail_fill = static_cast<uint16_t>(stream.tail_fill + take);
    done += take;
  }
  stream.bytes += static_cast<uint32_t>(size);
  return true;
}

size_t SendQueues::Peek(uint8_t channel, uint8_t* out, size_t size) const {
  const Stream& stream = streams_[channel];
  size_t done = 0;
  uint16_t block = stream.head;
  size_t offset = stream.head_offset;
  while (done < size && block != kNone) {
    const size_t end = block == stream.tail ? stream.tail_fill : kBlockBytes;
    const size_t take = std::min(size - done, end - offset);
    std::memcpy(out + done, storage_[block].data() + offset, take);
    done += take;
    block = next_[block];
    offset = 0;
  }
  return done;
}

void SendQueues::Discard(uint8_t channel, size_t size) {
  Stream& stream = streams_[channel];
  PW_CHECK_UINT_LE(size, stream.bytes);
  stream.bytes -= static_cast<uint32_t>(size);
  while (size > 0) {
    const size_t end = stream.head == stream.tail ? stream.tail_fill : kBlockBytes;
    const size_t take = std::min(size, end - stream.head_offset);
    stream.head_offset = static_cast<uint16_t>(stream.head_offset + take);
    size -= take;
    // The tail block stays even when fully read; the step below frees it once the stream is empty.
    if (stream.head_offset == end && stream.head != stream.tail) {
      const uint16_t block = stream.head;
      stream.head = next_[block];
      stream.head_offset = 0;
      Give(block);
      --stream.blocks;
    }
  }
  // Here head and tail are the same block, so one Give suffices; the reset keeps only the cap.
  if (stream.bytes == 0 && stream.head != kNone) {
    // An empty stream keeps no block.
    Give(stream.head);
    --stream.blocks;
    stream = Stream{.cap = stream.cap};
  }
}

}  // namespace vek::mf_services::ap
