/*
 * Entries lie in a circular byte buffer, each as a two-byte length followed by its payload, and
 * either part may wrap past the end. HandleEntry evicts from head_ until the new entry fits, then
 * writes at tail_ and gives the entry the next sequence id. Each drain keeps its own sequence id
 * and offset, and compares them with the sink's when it reads to find out what it lost. Reading is
 * a peek that copies the entry out, then a pop that moves the drain on.
 */
#include "pw_multisink/multisink.h"

#include <cstring>
#include <mutex>

namespace pw::multisink {

void MultiSink::WriteBytes(size_t at, ConstByteSpan bytes) {
  // Splits the copy at the end of the ring: 4 bytes at 28 in a 30-byte ring go 2 to the end and 2
  // to the start. `at` must lie inside the ring and `bytes` must not be longer than it.
  const size_t first = std::min(bytes.size(), buffer_.size() - at);
  std::memcpy(buffer_.data() + at, bytes.data(), first);
  std::memcpy(buffer_.data(), bytes.data() + first, bytes.size() - first);
}

void MultiSink::ReadBytes(size_t at, ByteSpan bytes) const {
  const size_t first = std::min(bytes.size(), buffer_.size() - at);
  std::memcpy(bytes.data(), buffer_.data() + at, first);
  std::memcpy(bytes.data() + first, buffer_.data(), bytes.size() - first);
}

size_t MultiSink::EntrySizeAt(size_t at) const {
  std::byte header[kEntryOverhead];
  ReadBytes(at, header);
  return static_cast<size_t>(header[0]) | static_cast<size_t>(header[1]) << 8;
}

void MultiSink::HandleEntry(ConstByteSpan entry) {
  const size_t needed = kEntryOverhead + entry.size();
  Listener* listeners;
  {
    std::lock_guard lock(lock_);
    // Must come before the eviction loop, which could otherwise never free enough room. The 0xFFFF
    // limit is what the two length bytes can hold.
    if (needed > buffer_.size() || entry.size() > 0xFFFF) {
      ++ingress_drops_;
      return;
    }
    // Evicts whole entries, as later ones are found only through the lengths before them. used_ is
    // kept because head_ equals tail_ both when the ring is empty and when it is full.
    while (buffer_.size() - used_ < needed) {
      const size_t oldest = kEntryOverhead + EntrySizeAt(head_);
      head_ = Advance(head_, oldest);
      used_ -= oldest;
      ++oldest_sequence_id_;
    }
    // Low byte first, as EntrySizeAt reads it: 300 is stored as 0x2C, 0x01.
    const std::byte header[kEntryOverhead] = {static_cast<std::byte>(entry.size() & 0xFF),
                                              static_cast<std::byte>(entry.size() >> 8)};
    WriteBytes(tail_, header);
    WriteBytes(Advance(tail_, kEntryOverhead), entry);
    tail_ = Advance(tail_, needed);
    used_ += needed;
    ++next_sequence_id_;
    listeners = listeners_;
  }
  // Runs after lock_ is released, so a callback can read from a drain, which takes the same lock.
  for (Listener* l = listeners; l != nullptr; l = l->next_) l->OnNewEntryAvailable();
}

void MultiSink::HandleDropped(uint32_t drop_count) {
  std::lock_guard lock(lock_);
  ingress_drops_ += drop_count;
}

uint32_t MultiSink::ingress_drop_count() const {
  std::lock_guard lock(lock_);
  return ingress_drops_;
}

void MultiSink::AttachDrain(Drain& drain) {
  std::lock_guard lock(lock_);
  drain.sink_ = this;
  drain.sequence_id_ = oldest_sequence_id_;
  drain.offset_ = head_;
  // Refusals from before the attachment are not reported to this drain.
  drain.last_ingress_drops_ = ingress_drops_;
}

void MultiSink::DetachDrain(Drain& drain) {
  std::lock_guard lock(lock_);
  if (drain.sink_ == this) drain.sink_ = nullptr;
}

void MultiSink::AttachListener(Listener& listener) {
  std::lock_guard lock(lock_);
  listener.next_ = listeners_;
  listeners_ = &listener;
}

void MultiSink::DetachListener(Listener& listener) {
  std::lock_guard lock(lock_);
  for (Listener** l = &listeners_; *l != nullptr; l = &(*l)->next_) {
    if (*l == &listener) {
      *l = listener.next_;
      listener.next_ = nullptr;
      return;
    }
  }
}

Result<MultiSink::Drain::PeekedEntry> MultiSink::Drain::PeekEntry(ByteSpan buffer,
                                                                  uint32_t& drop_count,
                                                                  uint32_t& ingress_drop_count) {
  drop_count = 0;
  ingress_drop_count = 0;
  MultiSink* sink = sink_;
  if (sink == nullptr) return Status::FailedPrecondition();
  std::lock_guard lock(sink->lock_);
  // Moving the mark reports each refusal once per drain, even if this read then fails.
  ingress_drop_count = sink->ingress_drops_ - last_ingress_drops_;
  last_ingress_drops_ = sink->ingress_drops_;
  // Sequence ids wrap; compare by distance from the oldest entry.
  const uint32_t stored = sink->next_sequence_id_ - sink->oldest_sequence_id_;
  // With oldest 3 and next 8, a drain at 0 has distance 0 - 3, which wraps far above the 5 stored,
  // so it moves to 3 and reports 3 drops. A drain exactly at the oldest entry also reloads
  // offset_, because PopEntry leaves it stale after popping an overwritten entry; its drop count
  // is 0.
  if (sequence_id_ - sink->oldest_sequence_id_ > stored ||
      sequence_id_ == sink->oldest_sequence_id_) {
    drop_count = sink->oldest_sequence_id_ - sequence_id_;
    sequence_id_ = sink->oldest_sequence_id_;
    offset_ = sink->head_;
  }
  if (sequence_id_ == sink->next_sequence_id_) return Status::OutOfRange();
  const size_t size = sink->EntrySizeAt(offset_);
  if (size > buffer.size()) {
    // Skipping keeps a reader with a small buffer from meeting the same entry forever. The skip is
    // not part of drop_count.
    ++sequence_id_;
    offset_ = sink->Advance(offset_, kEntryOverhead + size);
    return Status::ResourceExhausted();
  }
  sink->ReadBytes(sink->Advance(offset_, kEntryOverhead), buffer.first(size));
  return PeekedEntry(ConstByteSpan(buffer.data(), size), sequence_id_);
}

Status MultiSink::Drain::PopEntry(const PeekedEntry& entry) {
  MultiSink* sink = sink_;
  if (sink == nullptr) return Status::FailedPrecondition();
  std::lock_guard lock(sink->lock_);
  // Only the entry at the drain's current position can be popped, so a second pop of the same
  // entry fails.
  if (entry.sequence_id() != sequence_id_) return Status::FailedPrecondition();
  ++sequence_id_;
  // The entry may have been overwritten since it was peeked: the next peek
  // then starts over at the oldest entry.
  if (entry.sequence_id() - sink->oldest_sequence_id_ <
      sink->next_sequence_id_ - sink->oldest_sequence_id_) {
    offset_ = sink->Advance(offset_, kEntryOverhead + entry.entry().size());
  }
  return OkStatus();
}

Result<ConstByteSpan> MultiSink::Drain::GetEntry(ByteSpan buffer, uint32_t& drop_count,
                                                 uint32_t& ingress_drop_count) {
  Result<PeekedEntry> peeked = PeekEntry(buffer, drop_count, ingress_drop_count);
  if (!peeked.ok()) return peeked.status();
  // The lock is free between peek and pop, but an overwrite there does no harm to the result: the
  // entry is already in `buffer`.
  PW_TRY(PopEntry(*peeked));
  return peeked->entry();
}

size_t MultiSink::Drain::UnsafeGetUnreadEntriesSize() const {
  const MultiSink* sink = sink_;
  if (sink == nullptr) return 0;
  const uint32_t stored = sink->next_sequence_id_ - sink->oldest_sequence_id_;
  // Covers drains that are caught up, have fallen behind or stand at the oldest entry. The last
  // needs used_, since in a full ring offset_ equals tail_ and the formula below would give 0.
  if (sequence_id_ - sink->oldest_sequence_id_ >= stored ||
      sequence_id_ == sink->oldest_sequence_id_) {
    return sequence_id_ == sink->next_sequence_id_ ? 0 : sink->used_;
  }
  return (sink->tail_ + sink->buffer_.size() - offset_) % sink->buffer_.size();
}

}  // namespace pw::multisink
