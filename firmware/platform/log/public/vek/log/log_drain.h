#pragma once

// Drains of the log multisink: each consumer packs entries into
// `pw.log.LogEntries` messages of bounded size, with drop records for what
// it lost, and hands each message on.

#include <cstddef>
#include <cstdint>
#include <optional>

#include "pw_bytes/span.h"
#include "pw_function/function.h"
#include "pw_multibuf/multibuf.h"
#include "pw_multisink/multisink.h"
#include "pw_protobuf/encoder.h"
#include "pw_status/status.h"
#include "pw_sync/thread_notification.h"
#include "vek/log/log.h"
#include "vek/shared/data_link/data_link.h"

namespace vek::log {

class LogDrain {
 public:
  // Delivers one encoded `LogEntries` message; returns whether it went out.
  using Handler = pw::Function<bool(pw::ConstByteSpan), 2 * sizeof(void*)>;

  // Bytes one packed entry costs besides itself (key, length and room for
  // the message's sequence id).
  static constexpr size_t kEntryFramingBytes = 12;
  // Largest drop record.
  static constexpr size_t kMaxDropRecordSize = 40;

  // `entry_buffer` holds the entry being peeked.
  LogDrain(pw::ByteSpan entry_buffer, Handler handler)
      : entry_buffer_(entry_buffer), handler_(std::move(handler)) {}

  pw::multisink::MultiSink::Drain& drain() { return drain_; }

  // Packs the drain's entries as `entries` fields into `encoder`; counts
  // them in `entries`. Returns whether entries are left that did not fit.
  bool PackAvailableLogs(pw::protobuf::MemoryEncoder& encoder, size_t& entries);

  // Packs into `buffer`, adds the first entry's sequence id and hands the
  // message to the handler when anything was packed. `bytes` receives the
  // encoded size (0 when nothing was packed). Returns whether entries are
  // left.
  bool PackAndOptionallyHandleAvailableLogs(pw::ByteSpan buffer, size_t& entries, size_t& bytes);

  uint32_t next_sequence_id() const { return sequence_id_; }
  uint32_t failed_entries() const { return failed_entries_; }
  uint32_t egress_error_drops() const { return egress_error_drops_; }
  uint32_t small_buffer_drops() const { return small_buffer_drops_; }
  uint32_t slow_drain_drops() const { return slow_drain_drops_; }

 private:
  // Writes the pending drop records that fit; `timestamp` is the next
  // entry's.
  void PackDropRecords(pw::protobuf::MemoryEncoder& encoder, uint64_t timestamp, size_t& entries);

  pw::multisink::MultiSink::Drain drain_;
  pw::ByteSpan entry_buffer_;
  Handler handler_;
  uint32_t sequence_id_ = 0;
  uint32_t egress_error_drops_ = 0;
  uint32_t small_buffer_drops_ = 0;
  uint32_t slow_drain_drops_ = 0;
  uint32_t failed_entries_ = 0;
};

// A drain that sends each message as one packet on a data link.
class LogDrainOverDataLink {
 public:
  enum class LogBufferState : uint8_t {
    kNothingPending = 0,  // nothing packed, nothing pending
    kSent = 1,            // packed and sent
    kPendingNotSent = 2,  // nothing sent, entries pending
    kSentAndPending = 3,  // sent, entries pending
    kNoBuffer = 4,        // no session, no write buffer, or the write failed
  };

  LogDrainOverDataLink(shared::data_link::DataLink& link, pw::ByteSpan entry_buffer)
      : link_(link), drain_(entry_buffer, [this](pw::ConstByteSpan message) {
          return HandleLogEntriesMessage(message);
        }) {}

  LogDrain& log_drain() { return drain_; }
  pw::multisink::MultiSink::Drain& drain() { return drain_.drain(); }

  LogBufferState PackAndOptionallyHandleAvailableLogs(size_t& entries, size_t& bytes);
  // Sends `message` (which lies at the start of the held write buffer).
  bool HandleLogEntriesMessage(pw::ConstByteSpan message);

 private:
  shared::data_link::DataLink& link_;
  LogDrain drain_;
  std::optional<pw::multibuf::MultiBuf> write_buffer_;
  bool handled_ = false;
  bool write_failed_ = false;
};

// A thread that drains the multisink forever, waiting for new entries when
// none are pending.
class ContinuousLogStreamThread {
 public:
  struct Config {
    pw::multisink::MultiSink& multisink;
    pw::ByteSpan entry_buffer;
    pw::ByteSpan pack_buffer;
    LogDrain::Handler handler;
  };

  explicit ContinuousLogStreamThread(Config&& config)
      : multisink_(config.multisink),
        pack_buffer_(config.pack_buffer),
        listener_(notification_),
        drain_(config.entry_buffer, std::move(config.handler)) {}
  ~ContinuousLogStreamThread();
  ContinuousLogStreamThread(const ContinuousLogStreamThread&) = delete;
  ContinuousLogStreamThread& operator=(const ContinuousLogStreamThread&) = delete;

  // Attaches, then loops on Step(), waiting for a new entry whenever
  // nothing is pending. Never returns.
  [[noreturn]] void Run();

  // Attaches the drain and the listener (Run does it first).
  void Attach();
  // One pack and hand-off; returns whether entries are pending.
  bool Step();

  LogDrain& log_drain() { return drain_; }

 private:
  pw::multisink::MultiSink& multisink_;
  pw::ByteSpan pack_buffer_;
  pw::sync::ThreadNotification notification_;
  LogListener listener_;
  LogDrain drain_;
};

}  // namespace vek::log
