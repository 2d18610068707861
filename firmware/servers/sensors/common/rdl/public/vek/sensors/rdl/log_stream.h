#pragma once

// The raw-data log stream: sensor samples, algorithm outputs and
// configuration snapshots as one self-describing byte stream, cut into
// packets of at most 246 bytes that go to the debug log under tag 1. Session
// starts and stops are marked by debug-log records under tags 11 and 12.
//
// Record: 0x5A, LogId, u32 lower half of the time (ns), then the payload;
// only the 6-byte time-high record 0x5A, 0xF2, u32 upper half differs.
//   1-223  custom data: u8 data size, then the packed field values
//   0xF1   session start: u32 upper time half, 8 zero bytes, u32 CRC-32 over
//          the start time (u64 LE) and 8 zero bytes
//   0xF2   time high: the upper half of this and the following records' times
//   0xF3   type definition: u8 id, u8 field count, name NUL
//   0xF4   field definition: u8 id, u8 field index, u8 type code, name NUL
//   0xF5   event: u8 event type, u8 string index, u8 last index, string NUL
// Everything is little-endian and unpadded. Records may cross packets.
//
// Record writes are serialised by a mutex, id assignment by a second one, so
// loggers may write and define types from any thread. Sessions, Flush and
// Reset belong to one thread (the logging manager's worker).

#include <cstddef>
#include <cstdint>

#include "pw_metric/metric.h"
#include "pw_span/span.h"
#include "pw_sync/mutex.h"
#include "vek/mf_services/debug_log/debug_log_service.h"
#include "vud/vud_err.h"
#include "vud/vud_string.h"
#include "vud/vud_vector.h"

namespace vek::servers::sensors::common::rdl {
// The "rdl" metric group (created on first use, registered globally).
pw::metric::Group& GetRdlMetricGroup();
}  // namespace vek::servers::sensors::common::rdl

namespace vek::sensors::rdl {

using LogId = uint8_t;

inline constexpr LogId kFirstCustomId = 1;
inline constexpr LogId kLastCustomId = 0xDF;
inline constexpr LogId kInvalidLogId = 0xE0;
inline constexpr LogId kLogIdSessionStart = 0xF1;
inline constexpr LogId kLogIdTimeHigh = 0xF2;
inline constexpr LogId kLogIdTypeDef = 0xF3;
inline constexpr LogId kLogIdFieldDef = 0xF4;
inline constexpr LogId kLogIdEvent = 0xF5;

inline constexpr uint8_t kSyncByte = 0x5A;
inline constexpr size_t kRecordHeaderSize = 6;
inline constexpr size_t kPacketSize = 246;
inline constexpr size_t kSessionStartSize = 22;
// The length byte of a custom record holds the data size.
inline constexpr size_t kMaxCustomDataSize = 255;
inline constexpr size_t kMaxNameSize = 128;         // terminator included
inline constexpr size_t kMaxEventStringSize = 101;  // terminator included

enum class EventType : uint8_t {
  kSessionStop = 1,
  kLoggerConfigUpdate = 2,
};

struct CustomFieldDefine {
  uint8_t type_code;  // 'B', 'b', 'H', 'h', 'L', 'l', 'i', 'Q', 'f', 'R', 'S'
  const char* name;
};

struct CustomTypeDefine {
  const char* name;
  const CustomFieldDefine* fields;
  uint32_t num_fields;
};

// Result of DefineType: the error and the id the type has (kInvalidLogId on
// failure of the assignment).
struct DefineResult {
  vud::VudErr err;
  LogId id;
};

class LogStream {
 public:
  virtual ~LogStream() = default;

  // One custom data record of `size` bytes (at most 255).
  virtual vud::VudErr LogBlob(uint64_t time_ns, LogId id, const void* data, uint32_t size) = 0;
  // Writes the partly filled packet and asks the debug log to send.
  virtual vud::VudErr Flush() = 0;
  // `requested` 0 assigns a new id; an id of this session is described again.
  virtual DefineResult DefineType(uint64_t time_ns, const CustomTypeDefine* type,
                                  LogId requested) = 0;
  virtual vud::VudErr BroadcastTypeDef(uint64_t time_ns, LogId id,
                                       const CustomTypeDefine* type) = 0;
  virtual vud::VudErr LogEvent(uint64_t time_ns, EventType type,
                               const vud::VudVector<vud::VudString>& strings) = 0;
  vud::VudErr LogEvent(uint64_t time_ns, EventType type);
  virtual vud::VudErr LogStartSession(uint64_t time_ns) = 0;
  virtual vud::VudErr LogStopSession(uint64_t time_ns) = 0;
  virtual void Reset() = 0;

  // Set by the logging manager while a session is open.
  uint8_t enabled_ = 0;
};

class LogStreamImpl final : public LogStream {
 public:
  using DebugLog = mf_services::debug_log::DebugLogServiceInterface;

  explicit LogStreamImpl(DebugLog& dls);

  vud::VudErr LogBlob(uint64_t time_ns, LogId id, const void* data, uint32_t size) override;
  vud::VudErr Flush() override;
  DefineResult DefineType(uint64_t time_ns, const CustomTypeDefine* type, LogId requested) override;
  vud::VudErr BroadcastTypeDef(uint64_t time_ns, LogId id, const CustomTypeDefine* type) override;
  using LogStream::LogEvent;
  vud::VudErr LogEvent(uint64_t time_ns, EventType type,
                       const vud::VudVector<vud::VudString>& strings) override;
  vud::VudErr LogStartSession(uint64_t time_ns) override;
  vud::VudErr LogStopSession(uint64_t time_ns) override;
  void Reset() override;

  uint32_t session_counter() const { return session_counter_; }
  LogId next_custom_id() const { return next_custom_id_; }
  size_t buffered() const { return fill_; }

  // The CRC of a session start record at `time_ns`.
  static uint32_t StartCrc(uint64_t time_ns);

  // Writes one record: the header, then the payload spans in order.
  vud::VudErr LogBuff(uint64_t time_ns, LogId id, pw::span<const pw::span<const uint8_t>> payload);

 private:
  vud::VudErr BroadcastFieldDef(uint64_t time_ns, LogId id, uint32_t index,
                                const CustomFieldDefine* field);
  vud::VudErr WriteOneByteSpan(pw::span<const uint8_t> span);
  vud::VudErr WriteDlsPacket();
  vud::VudErr WriteSessionEventTag(DebugLog::LogTag tag);
  vud::VudErr FlushLocked();

  uint64_t last_time_ = 0;
  uint32_t session_counter_ = 0;
  LogId next_custom_id_ = kFirstCustomId;
  pw::sync::Mutex record_mutex_;
  pw::sync::Mutex define_mutex_;
  DebugLog& dls_;
  uint8_t started_ = 0;
  uint8_t packet_[kPacketSize] = {};
  uint32_t fill_ = 0;
  // Packets written during the record being copied.
  uint32_t packets_in_record_ = 0;
};

}  // namespace vek::sensors::rdl
