// Packs samples, type definitions and events as time-stamped binary records into one packet buffer
// and hands full packets to the debug log. These calls meet in LogBuff, which holds record_mutex_
// while it adds a time-high record if one is due and copies the pieces through WriteOneByteSpan;
// WriteDlsPacket empties the buffer. Session markers skip the buffer and go straight to the log.
// No packet leaves until LogStartSession has run, and Reset prepares ids and time tracking for the
// next session.
#define PW_LOG_MODULE_NAME "RdlLogStream"

#include "vek/sensors/rdl/log_stream.h"

#include <algorithm>
#include <cstring>
#include <mutex>

#include "pw_log/log.h"

#if defined(VEK_MCU)
#include "hardware/ambiq/apollo5/crc32.h"
#else
#include <zlib.h>
#endif

namespace vek::servers::sensors::common::rdl {

pw::metric::Group& GetRdlMetricGroup() {
  static pw::metric::Group group("rdl", true);
  return group;
}

}  // namespace vek::servers::sensors::common::rdl

namespace vek::sensors::rdl {
namespace {

using Bytes = pw::span<const uint8_t>;
using vek::servers::sensors::common::rdl::GetRdlMetricGroup;

// The initialisers attach each counter to the shared group, so a second object would add the same
// names again. Metrics() keeps a single one, and the counts add up over all streams.
struct StreamMetrics {
  pw::metric::TypedMetric<uint32_t> writes{"writes", 0u, GetRdlMetricGroup()};
  pw::metric::TypedMetric<uint32_t> dls_writes{"dls_writes", 0u, GetRdlMetricGroup()};
  pw::metric::TypedMetric<uint32_t> dls_errors{"dls_errors", 0u, GetRdlMetricGroup()};
  // Records taken back out of the packet buffer because a packet was refused
  // while they were copied in.
  pw::metric::TypedMetric<uint32_t> dropped_records{"dropped_records", 0u, GetRdlMetricGroup()};
};

StreamMetrics& Metrics() {
  static StreamMetrics metrics;
  return metrics;
}

// Low byte first whatever the CPU's byte order: 0x12345678 becomes 78 56 34 12.
void PutU32(uint8_t* out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out[i] = static_cast<uint8_t>(v >> (8 * i));
}

// Copies min(max, strlen(src) + 1) bytes and terminates the copy.
uint32_t StringCopy(char* dst, const char* src, uint32_t max) {
  // With max 0, the n - 1 below would wrap around.
  if (max == 0) return 0;
  // A null source counts as empty and yields just the terminator. A 150-character source with max
  // 101 gives n = 101: 100 characters and the terminator.
  const size_t len = src != nullptr ? std::strlen(src) : 0;
  const uint32_t n = static_cast<uint32_t>(std::min<size_t>(max, len + 1));
  if (len > 0) std::memcpy(dst, src, n - 1);
  dst[n - 1] = '\0';
  return n;
}

Bytes AsBytes(const void* p, size_t n) { return Bytes(static_cast<const uint8_t*>(p), n); }

}  // namespace

vud::VudErr LogStream::LogEvent(uint64_t time_ns, EventType type) {
  const vud::VudVector<vud::VudString> none;
  return LogEvent(time_ns, type, none);
}

LogStreamImpl::LogStreamImpl(DebugLog& dls) : dls_(dls) { Metrics(); }

uint32_t LogStreamImpl::StartCrc(uint64_t time_ns) {
  uint8_t covered[16] = {};
  PutU32(covered, static_cast<uint32_t>(time_ns));
  PutU32(covered + 4, static_cast<uint32_t>(time_ns >> 32));
#if defined(VEK_MCU)
  // Must give the same value as the zlib branch, since the record does not tell which one computed
  // it.
  return hardware::ambiq::apollo5::Crc32::Calculate(covered, sizeof(covered));
#else
  return static_cast<uint32_t>(crc32(0L, covered, sizeof(covered)));
#endif
}

vud::VudErr LogStreamImpl::LogBuff(uint64_t time_ns, LogId id,
                                   pw::span<const pw::span<const uint8_t>> payload) {
  if (payload.empty()) return vud::kErrInvalidArg;
  Metrics().writes.Increment();

  uint8_t header[kRecordHeaderSize] = {kSyncByte, id};
  PutU32(header + 2, static_cast<uint32_t>(time_ns));
  uint8_t time_high[kRecordHeaderSize] = {kSyncByte, kLogIdTimeHigh};
  PutU32(time_high + 2, static_cast<uint32_t>(time_ns >> 32));

  std::lock_guard lock(record_mutex_);
  const uint64_t previous_time = last_time_;
  bool need_time_high = false;
  // A session start carries its own upper half and leaves last_time_ alone. The record after it
  // therefore still compares with the all-ones value from Reset and gets a time-high record even
  // when its upper half is 0.
  if (id != kLogIdSessionStart) {
    need_time_high = (time_ns >> 32) != (last_time_ >> 32);
    last_time_ = time_ns;
  }

  size_t total = sizeof(header) + (need_time_high ? sizeof(time_high) : 0);
  for (const Bytes& span : payload) total += span.size();

  // A record that would need two packet writes first pushes out what is
  // buffered, so at most one packet is written while it is copied and a
  // refused packet never leaves half a record behind.
  if (fill_ > 0 && fill_ + total >= 2 * kPacketSize) {
    // Example: 230 buffered bytes and a 262-byte record make 492, exactly two packets. The 230
    // bytes go out first, and the record then needs a single packet write.
    const vud::VudErr err = WriteDlsPacket();
    if (err != vud::kErrNone) {
      last_time_ = previous_time;
      Metrics().dropped_records.Increment();
      return err;
    }
  }

  const uint32_t start_fill = fill_;
  // Cleared after the early push above, so it counts only packets that hold bytes of this record.
  packets_in_record_ = 0;
  vud::VudErr err = vud::kErrNone;
  if (need_time_high) err = WriteOneByteSpan(Bytes(time_high));
  if (err == vud::kErrNone) err = WriteOneByteSpan(Bytes(header));
  for (size_t i = 0; err == vud::kErrNone && i < payload.size(); ++i) {
    err = WriteOneByteSpan(payload[i]);
  }
  if (err != vud::kErrNone) {
    // The refused packet holds the start of this record: take the record
    // back out so the stream stays whole, and keep the earlier bytes for the
    // next write.
    if (packets_in_record_ == 0) {
      // Copying only appends until a packet is accepted, so the bytes before start_fill are intact
      // and moving the mark back is enough. The time goes back too, because a time-high record may
      // have been removed with the rest.
      fill_ = start_fill;
      last_time_ = previous_time;
    }
    Metrics().dropped_records.Increment();
  }
  return err;
}

// Needs record_mutex_ held. A packet is written the moment it is full: with 242 bytes buffered, a
// 6-byte header puts 4 bytes into this packet and 2 into the next.
vud::VudErr LogStreamImpl::WriteOneByteSpan(pw::span<const uint8_t> span) {
  size_t done = 0;
  while (done < span.size()) {
    if (fill_ >= kPacketSize) {
      const vud::VudErr err = WriteDlsPacket();
      if (err != vud::kErrNone) return err;
    }
    const size_t chunk = std::min<size_t>(span.size() - done, kPacketSize - fill_);
    std::memcpy(packet_ + fill_, span.data() + done, chunk);
    fill_ += static_cast<uint32_t>(chunk);
    done += chunk;
    if (fill_ == kPacketSize) {
      const vud::VudErr err = WriteDlsPacket();
      if (err != vud::kErrNone) return err;
    }
  }
  return vud::kErrNone;
}

// Needs record_mutex_ held. fill_ is cleared only once the debug log has accepted the packet, so
// after a failure the bytes are still there for a retry or for LogBuff to cut back.
vud::VudErr LogStreamImpl::WriteDlsPacket() {
  if (fill_ > kPacketSize) return vud::kErrNoSpace;
  if (!started_) return vud::kErrUnavailable;
  const pw::Status status = dls_.Log(DebugLog::LogTag::kSensorDataLog, packet_, fill_);
  if (!status.ok()) {
    Metrics().dls_errors.Increment();
    return vud::PwStatusToVudErr(status);
  }
  fill_ = 0;
  ++packets_in_record_;
  Metrics().dls_writes.Increment();
  return vud::kErrNone;
}

vud::VudErr LogStreamImpl::LogBlob(uint64_t time_ns, LogId id, const void* data, uint32_t size) {
  // The length byte could not tell a reader where a longer record ends.
  if (size > kMaxCustomDataSize) {
    PW_LOG_ERROR("Record of %u bytes for LogId %u refused", static_cast<unsigned>(size),
                 static_cast<unsigned>(id));
    return vud::kErrInvalidArg;
  }
  // Ids outside 1 to 0xE0 get no length byte; their payload is written as passed.
  if (id == 0 || id > kInvalidLogId) {
    const Bytes spans[] = {AsBytes(data, size)};
    return LogBuff(time_ns, id, spans);
  }
  const uint8_t length = static_cast<uint8_t>(size);
  const Bytes spans[] = {Bytes(&length, 1), AsBytes(data, size)};
  return LogBuff(time_ns, id, spans);
}

vud::VudErr LogStreamImpl::FlushLocked() {
  vud::VudErr err = vud::kErrNone;
  if (fill_ > 0) err = WriteDlsPacket();
  return err;
}

vud::VudErr LogStreamImpl::Flush() {
  if (!started_) return vud::kErrUnavailable;
  vud::VudErr err;
  {
    std::lock_guard lock(record_mutex_);
    err = FlushLocked();
  }
  // Called after the lock is released, so loggers do not wait for it, and also after a refused
  // packet, whose error is still returned.
  dls_.RequestFlush();
  return err;
}

// define_mutex_ is held through the whole broadcast, so the records of two DefineType calls do not
// mix, though samples may fall between them. LogBuff takes record_mutex_ inside it; code that took
// the two in the opposite order could deadlock.
DefineResult LogStreamImpl::DefineType(uint64_t time_ns, const CustomTypeDefine* type,
                                       LogId requested) {
  std::lock_guard lock(define_mutex_);
  LogId id = requested;
  if (requested == 0) {
    if (next_custom_id_ > kLastCustomId) {
      PW_LOG_ERROR("No custom ID left for '%s'", type->name);
      return {vud::kErrTooMany, kInvalidLogId};
    }
    // The id stays used even if the broadcast fails; the caller gets the error together with the
    // id and can describe the type again under it.
    id = next_custom_id_++;
  } else if (requested >= next_custom_id_) {
    // Ids from the counter upwards have not been assigned since the last Reset: with
    // next_custom_id_ at 4, ids 1 to 3 pass and 4 does not.
    PW_LOG_ERROR("Invalid LogId for redefinition %u", static_cast<unsigned>(requested));
    return {vud::kErrInvalidArg, kInvalidLogId};
  }
  return {BroadcastTypeDef(time_ns, id, type), id};
}

vud::VudErr LogStreamImpl::BroadcastTypeDef(uint64_t time_ns, LogId id,
                                            const CustomTypeDefine* type) {
  PW_LOG_DEBUG("Pushing schema for '%s'", type->name);
  const uint8_t head[2] = {id, static_cast<uint8_t>(type->num_fields)};
  char name[kMaxNameSize];
  const uint32_t name_size = StringCopy(name, type->name, sizeof(name));
  const Bytes spans[] = {Bytes(head), AsBytes(name, name_size)};
  vud::VudErr err = LogBuff(time_ns, kLogIdTypeDef, spans);
  for (uint32_t i = 0; err == vud::kErrNone && i < type->num_fields; ++i) {
    err = BroadcastFieldDef(time_ns, id, i, &type->fields[i]);
  }
  return err;
}

vud::VudErr LogStreamImpl::BroadcastFieldDef(uint64_t time_ns, LogId id, uint32_t index,
                                             const CustomFieldDefine* field) {
  const uint8_t head[3] = {id, static_cast<uint8_t>(index), field->type_code};
  char name[kMaxNameSize];
  const uint32_t name_size = StringCopy(name, field->name, sizeof(name));
  const Bytes spans[] = {Bytes(head), AsBytes(name, name_size)};
  return LogBuff(time_ns, kLogIdFieldDef, spans);
}

vud::VudErr LogStreamImpl::LogEvent(uint64_t time_ns, EventType type,
                                    const vud::VudVector<vud::VudString>& strings) {
  if (strings.empty()) {
    const uint8_t record[4] = {static_cast<uint8_t>(type), 0, 0, 0};
    const Bytes spans[] = {Bytes(record)};
    return LogBuff(time_ns, kLogIdEvent, spans);
  }
  // Three strings give indices 0, 1 and 2 with last = 2, which tells a reader when the list is
  // complete.
  const uint8_t last = static_cast<uint8_t>(strings.size() - 1);
  for (uint32_t i = 0; i < strings.size(); ++i) {
    const uint8_t head[3] = {static_cast<uint8_t>(type), static_cast<uint8_t>(i), last};
    char text[kMaxEventStringSize];
    const uint32_t size = StringCopy(text, strings[i].c_str(), sizeof(text));
    const Bytes spans[] = {Bytes(head), AsBytes(text, size)};
    const vud::VudErr err = LogBuff(time_ns, kLogIdEvent, spans);
    if (err != vud::kErrNone) return err;
  }
  return vud::kErrNone;
}

// Bypasses the packet buffer, so a marker can reach the log ahead of records that are still
// buffered.
vud::VudErr LogStreamImpl::WriteSessionEventTag(DebugLog::LogTag tag) {
  uint8_t counter[4];
  PutU32(counter, session_counter_);
  const pw::Status status = dls_.Log(tag, counter, sizeof(counter));
  if (!status.ok()) {
    const vud::VudErr err = vud::PwStatusToVudErr(status);
    PW_LOG_ERROR("err %d: Failed to log RDL session event tag for session: %u",
                 static_cast<int>(err), static_cast<unsigned>(session_counter_));
    return err;
  }
  return vud::kErrNone;
}

vud::VudErr LogStreamImpl::LogStartSession(uint64_t time_ns) {
  // Set first, because WriteDlsPacket refuses to write without it. Reset leaves it set.
  started_ = 1;
  uint8_t payload[16] = {};
  PutU32(payload, static_cast<uint32_t>(time_ns >> 32));
  PutU32(payload + 12, StartCrc(time_ns));
  vud::VudErr err = WriteSessionEventTag(DebugLog::LogTag::kSensorDataLogSessionStart);
  if (err != vud::kErrNone) return err;
  const Bytes spans[] = {Bytes(payload)};
  return LogBuff(time_ns, kLogIdSessionStart, spans);
}

vud::VudErr LogStreamImpl::LogStopSession(uint64_t time_ns) {
  vud::VudErr err = LogEvent(time_ns, EventType::kSessionStop);
  if (err != vud::kErrNone) return err;
  err = WriteSessionEventTag(DebugLog::LogTag::kSensorDataLogSessionEnd);
  // Moves on only when the end marker was accepted; otherwise the next start marker repeats this
  // number.
  if (err == vud::kErrNone) ++session_counter_;
  return err;
}

void LogStreamImpl::Reset() {
  {
    std::lock_guard record_lock(record_mutex_);
    last_time_ = ~uint64_t{0};
  }
  {
    std::lock_guard define_lock(define_mutex_);
    next_custom_id_ = kFirstCustomId;
  }
  enabled_ = 0;
  // Flush locks record_mutex_ itself, so the scopes above must have ended. Its result is dropped:
  // a refused packet stays buffered and goes out ahead of the next session's records.
  Flush();
}

}  // namespace vek::sensors::rdl
