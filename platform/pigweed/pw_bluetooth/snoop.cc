/*
 * Keeps a rolling capture of H4 packets in a byte ring and writes it out in btsnoop form. Add
 * stores a packet as a big-endian record header followed by the kept bytes, dropping whole records
 * from the front when room is short. Dump walks the same records from head_ and hands them to a
 * writer after the file header. Put, Get and DropOldest take no lock themselves, so their caller
 * must hold lock_.
 */
#include "pw_bluetooth/snoop.h"

#include <algorithm>
#include <cstring>

namespace pw::bluetooth {
namespace {

// Microseconds from 0000-01-01 to 1970-01-01, the btsnoop epoch offset.
constexpr uint64_t kBtsnoopEpochDeltaUs = 0x00dcddb30f2f8000ull;
constexpr uint32_t kBtsnoopVersion = 1;
constexpr uint32_t kBtsnoopDatalinkH4 = 1002;
constexpr uint8_t kH4Command = 1;
constexpr uint8_t kH4Event = 4;

void PutBe32(std::byte* at, uint32_t value) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<std::byte>(value >> (24 - 8 * i));
}
void PutBe64(std::byte* at, uint64_t value) {
  PutBe32(at, static_cast<uint32_t>(value >> 32));
  PutBe32(at + 4, static_cast<uint32_t>(value));
}
uint32_t GetBe32(const std::byte* at) {
  uint32_t value = 0;
  for (int i = 0; i < 4; ++i) value = (value << 8) | static_cast<uint8_t>(at[i]);
  return value;
}

}  // namespace

// Makes no room check: Add must have freed the space first, or the write would run over the oldest
// record.
void Snoop::Put(const std::byte* bytes, size_t size) {
  size_t tail = (head_ + used_) % ring_.size();
  for (size_t i = 0; i < size; ++i) {
    ring_[tail] = bytes[i];
    tail = (tail + 1) % ring_.size();
  }
  used_ += size;
}

// The offset counts from the oldest byte, so a record that wraps round the end reads as one piece.
// In a ring of 100 bytes with head_ at 90, offset 15 reads index 5.
void Snoop::Get(size_t at, std::byte* bytes, size_t size) const {
  for (size_t i = 0; i < size; ++i) bytes[i] = ring_[(head_ + at + i) % ring_.size()];
}

void Snoop::DropOldest() {
  std::byte header[kRecordHeaderSize];
  Get(0, header, sizeof(header));
  // A record with 128 kept bytes frees 24 + 128 = 152.
  const size_t record = kRecordHeaderSize + GetBe32(header + 4);  // included length
  head_ = (head_ + record) % ring_.size();
  used_ -= record;
  --count_;
}

void Snoop::Add(ConstByteSpan h4_packet, bool received) {
  if (!enabled_ || h4_packet.empty()) return;
  std::lock_guard lock(lock_);
  const size_t kept = std::min(h4_packet.size(), max_packet_);
  const size_t record = kRecordHeaderSize + kept;
  // Without this test the loop below would go on dropping from an empty ring.
  if (record > ring_.size()) return;
  while (ring_.size() - used_ < record) DropOldest();
  const uint8_t type = static_cast<uint8_t>(h4_packet[0]);
  uint32_t flags = received ? kFlagReceived : 0;
  if (type == kH4Command || type == kH4Event) flags |= kFlagCommandOrEvent;
  const auto now_us = static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(
                                                chrono::SystemClock::now().time_since_epoch())
                                                .count());
  std::byte header[kRecordHeaderSize];
  // The full length is stored beside the kept one: a 300-byte packet under a 128-byte limit
  // records 300, then 128.
  PutBe32(header, static_cast<uint32_t>(h4_packet.size()));
  PutBe32(header + 4, static_cast<uint32_t>(kept));
  PutBe32(header + 8, flags);
  PutBe32(header + 12, 0);
  PutBe64(header + 16, now_us + kBtsnoopEpochDeltaUs);
  Put(header, sizeof(header));
  Put(h4_packet.data(), kept);
  ++count_;
}

Status Snoop::Dump(const Writer& writer) {
  // The lock stays held across the writer calls, so the writer must not call this object's locking
  // methods.
  std::lock_guard lock(lock_);
  std::byte file_header[16] = {std::byte{'b'}, std::byte{'t'}, std::byte{'s'}, std::byte{'n'},
                               std::byte{'o'}, std::byte{'o'}, std::byte{'p'}, std::byte{0}};
  PutBe32(file_header + 8, kBtsnoopVersion);
  PutBe32(file_header + 12, kBtsnoopDatalinkH4);
  if (Status status = writer(file_header); !status.ok()) return status;
  std::byte record[kRecordHeaderSize + 256];
  for (size_t at = 0; at < used_;) {
    Get(at, record, kRecordHeaderSize);
    const size_t size = kRecordHeaderSize + GetBe32(record + 4);
    Get(at, record, std::min(size, sizeof(record)));
    if (Status status = writer(ConstByteSpan(record, std::min(size, sizeof(record))));
        !status.ok()) {
      return status;
    }
    at += size;
  }
  return OkStatus();
}

size_t Snoop::size() {
  std::lock_guard lock(lock_);
  return count_;
}

void Snoop::Clear() {
  std::lock_guard lock(lock_);
  head_ = 0;
  used_ = 0;
  count_ = 0;
}

}  // namespace pw::bluetooth
