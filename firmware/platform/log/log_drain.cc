// Packs multisink entries into protobuf messages and hands each message to a handler. Losses are
// counted by cause and reported as drop records, placed ahead of the next entry that is packed.
// The data link variant packs straight into the link's write buffer and sends it from the handler;
// the thread variant repeats steps until nothing is pending, then sleeps until it is notified. A
// drain has to be attached to the multisink before it can be stepped.
#define PW_LOG_MODULE_NAME "LOG"

#include "vek/log/log_drain.h"

#include <cstring>

#include "pw_assert/check.h"
#include "vek/log/log_entry.h"

namespace vek::log {
namespace {

constexpr char kEgressErrorReason[] = "egress error";
constexpr char kSmallBufferReason[] = "stack log buffer too small";
constexpr char kSlowDrainReason[] = "slow drain";

// The timestamp (field 4) of an encoded entry, if it has one.
std::optional<uint64_t> EntryTimestamp(pw::ConstByteSpan entry) {
  size_t at = 0;
  const auto varint = [&](uint64_t& value) {
    value = 0;
    // Each byte holds seven bits, lowest first, and a set top bit means that more follow: AC 02
    // gives 0x2C + (2 << 7) = 300. It fails when the entry ends early or after ten bytes without
    // an end.
    for (int shift = 0; at < entry.size() && shift < 64; shift += 7) {
      const auto byte = static_cast<uint8_t>(entry[at++]);
      value |= static_cast<uint64_t>(byte & 0x7F) << shift;
      if ((byte & 0x80) == 0) return true;
    }
    return false;
  };
  while (at < entry.size()) {
    uint64_t key;
    if (!varint(key)) return std::nullopt;
    uint64_t value;
    // The low three bits are the wire type and the rest is the field number, so key 0x20 is field
    // 4 as a varint.
    switch (key & 7) {
      case 0:
        if (!varint(value)) return std::nullopt;
        if ((key >> 3) == kLogEntryTimestampField) return value;
        break;
      case 1:
        at += 8;
        break;
      case 2:
        // Compared with the bytes left rather than added to the position first, so a huge length
        // cannot wrap around.
        if (!varint(value) || value > entry.size() - at) return std::nullopt;
        at += value;
        break;
      case 5:
        at += 4;
        break;
      default:
        return std::nullopt;
    }
  }
  return std::nullopt;
}

}  // namespace

void LogDrain::PackDropRecords(pw::protobuf::MemoryEncoder& encoder, uint64_t timestamp,
                               size_t& entries) {
  struct Counter {
    // A reference, so that clearing the count below clears the drain's own member.
    uint32_t& count;
    const char* reason;
  };
  const Counter counters[] = {{egress_error_drops_, kEgressErrorReason},
                              {small_buffer_drops_, kSmallBufferReason},
                              {slow_drain_drops_, kSlowDrainReason}};
  for (const Counter& counter : counters) {
    if (counter.count == 0) continue;
    std::byte record[kMaxDropRecordSize];
    pw::protobuf::MemoryEncoder drop(record);
    drop.WriteBytes(kLogEntryMessageField, pw::as_bytes(pw::span<const char>(
                                               counter.reason, std::strlen(counter.reason))));
    drop.WriteUint32(kLogEntryDroppedField, counter.count);
    drop.WriteInt64(kLogEntryTimestampField, static_cast<int64_t>(timestamp));
    // A record that does not fit leaves its counter standing, and the loss is not forgotten.
    if (!drop.status().ok() ||
        encoder.ConservativeWriteLimit() < drop.size() + kEntryFramingBytes) {
      continue;  // reported with a later message
    }
    encoder.WriteBytes(kLogEntriesEntriesField, drop.data());
    counter.count = 0;
    ++entries;
  }
}

bool LogDrain::PackAvailableLogs(pw::protobuf::MemoryEncoder& encoder, size_t& entries) {
  for (;;) {
    uint32_t drop_count = 0;
    uint32_t ingress_drop_count = 0;
    pw::Result<pw::multisink::MultiSink::Drain::PeekedEntry> peeked =
        drain_.PeekEntry(entry_buffer_, drop_count, ingress_drop_count);
    // The multisink is sized so that its own ingress never drops.
    PW_CHECK_UINT_EQ(ingress_drop_count, 0u);
    // Added before the status is examined, so drops reported together with an error or an empty
    // sink count too.
    slow_drain_drops_ += drop_count;
    if (peeked.status().IsResourceExhausted()) {
      ++small_buffer_drops_;
      continue;
    }
    if (peeked.status().IsOutOfRange()) return false;
    PW_CHECK_OK(peeked.status());

    const pw::ConstByteSpan entry = peeked->entry();
    // Drop records take the time of the entry they precede; the current tick stands in when that
    // entry has none.
    const uint64_t timestamp = EntryTimestamp(entry).value_or(GetTimestampForLogEntry());
    PackDropRecords(encoder, timestamp, entries);
    if (encoder.ConservativeWriteLimit() < entry.size() + kEntryFramingBytes) {
      // The entry was only peeked, so it stays in the sink and the next call packs it first.
      if (encoder.size() > 0) return true;  // goes into the next message
      // Not even an empty message holds it: waiting would never end.
      ++small_buffer_drops_;
      PW_CHECK_OK(drain_.PopEntry(*peeked));
      continue;
    }
    encoder.WriteBytes(kLogEntriesEntriesField, entry);
    // Popped only after it has been copied into the message.
    PW_CHECK_OK(drain_.PopEntry(*peeked));
    ++entries;
  }
}

bool LogDrain::PackAndOptionallyHandleAvailableLogs(pw::ByteSpan buffer, size_t& entries,
                                                    size_t& bytes) {
  entries = 0;
  bytes = 0;
  pw::protobuf::MemoryEncoder encoder(buffer);
  const bool pending = PackAvailableLogs(encoder, entries);
  if (entries == 0) return pending;
  // The ID of the message's first entry. Drop records use up IDs as well: two entries from ID 0
  // make the next message start at 2.
  encoder.WriteUint32(kLogEntriesFirstSequenceIdField, sequence_id_);
  PW_CHECK_OK(encoder.status());
  sequence_id_ += static_cast<uint32_t>(entries);
  bytes = encoder.size();
  // A failed message is not sent again, since its entries are already popped. They are counted and
  // show up as an egress error record later.
  if (!handler_(encoder.data())) {
    failed_entries_ += static_cast<uint32_t>(entries);
    egress_error_drops_ += static_cast<uint32_t>(entries);
  }
  return pending;
}

LogDrainOverDataLink::LogBufferState LogDrainOverDataLink::PackAndOptionallyHandleAvailableLogs(
    size_t& entries, size_t& bytes) {
  entries = 0;
  bytes = 0;
  // Without a session the call ends before the drain is touched, so the entries wait in the sink.
  const std::optional<uint32_t> size = link_.connection_max_transmit_packet_size_bytes();
  if (!size.has_value()) return LogBufferState::kNoBuffer;
  write_buffer_ = link_.GetWriteBuffer(*size);
  if (!write_buffer_.has_value()) return LogBufferState::kNoBuffer;
  const std::optional<pw::ByteSpan> span = write_buffer_->ContiguousSpan();
  PW_CHECK(span.has_value());
  // The drain calls the handler during the packing call below, and these flags bring back what
  // happened there.
  handled_ = false;
  write_failed_ = false;
  const bool pending = drain_.PackAndOptionallyHandleAvailableLogs(*span, entries, bytes);
  // A buffer that was not sent goes back to the link.
  write_buffer_.reset();
  // Tested first because handled_ is also set when the write failed.
  if (write_failed_) return LogBufferState::kNoBuffer;
  if (handled_) return pending ? LogBufferState::kSentAndPending : LogBufferState::kSent;
  return pending ? LogBufferState::kPendingNotSent : LogBufferState::kNothingPending;
}

bool LogDrainOverDataLink::HandleLogEntriesMessage(pw::ConstByteSpan message) {
  handled_ = true;
  if (!write_buffer_.has_value()) {
    write_failed_ = true;
    return false;
  }
  pw::multibuf::OwnedChunk chunk = write_buffer_->TakeFrontChunk();
  // The message was packed in place at the front of this chunk, so cutting off the unused tail is
  // enough and nothing is copied.
  chunk->Truncate(message.size());
  pw::multibuf::MultiBuf packet = pw::multibuf::MultiBuf::FromChunk(std::move(chunk));
  write_buffer_.reset();
  if (!link_.Write(std::move(packet)).ok()) {
    write_failed_ = true;
    return false;
  }
  return true;
}

ContinuousLogStreamThread::~ContinuousLogStreamThread() {
  multisink_.DetachListener(listener_);
  multisink_.DetachDrain(drain_.drain());
}

void ContinuousLogStreamThread::Attach() {
  // The drain goes first, so a notification never finds it unattached; the destructor detaches in
  // the reverse order.
  multisink_.AttachDrain(drain_.drain());
  multisink_.AttachListener(listener_);
}

bool ContinuousLogStreamThread::Step() {
  size_t entries = 0;
  size_t bytes = 0;
  return drain_.PackAndOptionallyHandleAvailableLogs(pack_buffer_, entries, bytes);
}

void ContinuousLogStreamThread::Run() {
  Attach();
  for (;;) {
    // Sleeps only when nothing is pending. A notification given between the step and this call is
    // kept, and acquire then returns at once.
    if (!Step()) notification_.acquire();
  }
}

}  // namespace vek::log
