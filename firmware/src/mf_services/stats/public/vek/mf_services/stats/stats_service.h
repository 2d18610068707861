#pragma once

// The statistics service (ServiceId 32, "Stats", on "service_queue"): the
// firmware's outlet for statistics atoms, and the clock of its periodic
// telemetry.
//
// An atom is an id and a list of typed fields. `logAtom` serialises it on the
// caller's thread into one self-describing record and hands the record to the
// statistics buffered sender, which packs records into 252-byte messages on
// the "metrics" channel. The record, little-endian without gaps:
//
//   u32 atom id | u8 field count N | N type codes | the N values
//
// type codes: 'I' 32-bit signed integer (4 bytes), 'L' 64-bit signed integer
// (8 bytes), 'F' IEEE-754 float (4 bytes), 'S' string (u32 byte length, then
// the bytes without a terminator). Any list of these field types is an atom;
// integers of up to 32 bits are written as 'I', 64-bit ones as 'L'.
//
// Telemetry: `Setup` arms a steady timer 180 s after the dispatcher starts;
// each expiry (in the timer's interrupt) posts 0x2001 to the service and
// re-arms for the previous deadline plus 3600 s, so the hourly schedule does
// not drift with dispatch latency. 0x2001 runs the producers in span order on
// "service_queue".
//
// `logAtom` allocates, so it refuses to run in an interrupt handler
// (FAILED_PRECONDITION after an error log).

#include <array>
#include <chrono>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <type_traits>

#include "pw_span/span.h"
#include "pw_status/status.h"
#include "vek/chrono/steady_clock.h"
#include "vek/chrono/steady_timer.h"
#include "vek/mf_services/ap/buffered_ap_sender.h"
#include "vek/msgframework/service.h"

namespace vek::mf_services::stats {

inline constexpr ServiceId kServiceId = kStatsService;
inline constexpr const char* kServiceName = "Stats";

enum class StatsMessageType : MessageType {
  kSendTelemetry = 0x2001,
};

inline constexpr chrono::SteadyClock::duration kFirstTelemetryDelay =
    std::chrono::duration_cast<chrono::SteadyClock::duration>(std::chrono::seconds(180));
inline constexpr chrono::SteadyClock::duration kTelemetryPeriod =
    std::chrono::duration_cast<chrono::SteadyClock::duration>(std::chrono::seconds(3600));

// Record layout.
inline constexpr size_t kAtomHeaderBytes = 5;  // atom id, field count
inline constexpr char kIntCode = 'I';
inline constexpr char kLongCode = 'L';
inline constexpr char kFloatCode = 'F';
inline constexpr char kStringCode = 'S';

// How one field type is written.
template <typename T>
struct AtomField;

template <typename T>
  requires(std::is_integral_v<T> && !std::is_same_v<T, bool> && sizeof(T) <= 4)
struct AtomField<T> {
  static constexpr char kCode = kIntCode;
  static size_t Size(const T&) { return 4; }
  static uint8_t* Write(uint8_t* out, const T& value) {
    const uint32_t bits = static_cast<uint32_t>(static_cast<int32_t>(value));
    for (int i = 0; i < 4; ++i) *out++ = static_cast<uint8_t>(bits >> (8 * i));
    return out;
  }
};

template <typename T>
  requires(std::is_integral_v<T> && sizeof(T) == 8)
struct AtomField<T> {
  static constexpr char kCode = kLongCode;
  static size_t Size(const T&) { return 8; }
  static uint8_t* Write(uint8_t* out, const T& value) {
    const uint64_t bits = static_cast<uint64_t>(value);
    for (int i = 0; i < 8; ++i) *out++ = static_cast<uint8_t>(bits >> (8 * i));
    return out;
  }
};

template <>
struct AtomField<float> {
  static constexpr char kCode = kFloatCode;
  static size_t Size(const float&) { return 4; }
  static uint8_t* Write(uint8_t* out, const float& value) {
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof(bits));
    return AtomField<uint32_t>::Write(out, bits);
  }
};

struct AtomStringField {
  static constexpr char kCode = kStringCode;
  static size_t Size(std::string_view text) { return 4 + text.size(); }
  static uint8_t* Write(uint8_t* out, std::string_view text) {
    out = AtomField<uint32_t>::Write(out, static_cast<uint32_t>(text.size()));
    if (!text.empty()) std::memcpy(out, text.data(), text.size());
    return out + text.size();
  }
};
template <>
struct AtomField<std::string> : AtomStringField {};
template <>
struct AtomField<std::string_view> : AtomStringField {};
template <>
struct AtomField<const char*> : AtomStringField {};
template <size_t kN>
struct AtomField<char[kN]> : AtomStringField {};

// The record's size in bytes.
template <typename... Fields>
size_t AtomRecordSize(const Fields&... fields) {
  return kAtomHeaderBytes + sizeof...(Fields) + (size_t{0} + ... + AtomField<Fields>::Size(fields));
}

// Writes the record into `out`, which holds AtomRecordSize bytes; returns
// the end.
template <typename... Fields>
uint8_t* WriteAtomRecord(uint8_t* out, uint32_t atom_id, const Fields&... fields) {
  static_assert(sizeof...(Fields) <= 255, "an atom has at most 255 fields");
  out = AtomField<uint32_t>::Write(out, atom_id);
  *out++ = static_cast<uint8_t>(sizeof...(Fields));
  ((*out++ = static_cast<uint8_t>(AtomField<Fields>::kCode)), ...);
  ((out = AtomField<Fields>::Write(out, fields)), ...);
  return out;
}

// The record as a newly allocated byte array; sets `length`. Null (length 0)
// when the heap has no room.
template <typename... Fields>
std::unique_ptr<uint8_t[]> serialize(uint32_t atom_id, size_t* length, const Fields&... fields) {
  const size_t size = AtomRecordSize(fields...);
  std::unique_ptr<uint8_t[]> record(new (std::nothrow) uint8_t[size]);
  if (record == nullptr) {
    *length = 0;
    return nullptr;
  }
  WriteAtomRecord(record.get(), atom_id, fields...);
  *length = size;
  return record;
}

class StatsService final : public msgframework::Service {
 public:
  // A telemetry producer: logs its own atoms.
  using Producer = void (*)();

  StatsService(ap::BufferedApSenderInterface& sender, pw::span<const Producer> producers);

  // Serialises the atom and enqueues it on the buffered sender. Any thread,
  // not an interrupt handler.
  template <typename... Fields>
  pw::Status logAtom(uint32_t atom_id, const Fields&... fields) {
    if (RefuseInInterrupt(atom_id)) return pw::Status::FailedPrecondition();
    size_t length = 0;
    std::unique_ptr<uint8_t[]> record = serialize(atom_id, &length, fields...);
    if (record == nullptr) return NoMemory(atom_id);
    sender_.Enqueue(record.get(), length);
    return pw::OkStatus();
  }

  // Runs every producer in span order.
  void SendTelemetry();

  void Setup() override;
  void Dispatch(const msgframework::Message* message) override;
  void Teardown() override {}

 private:
  // Posts the telemetry run and re-arms one period after `deadline`.
  void OnTelemetryTimer(chrono::SteadyClock::time_point deadline);
  bool RefuseInInterrupt(uint32_t atom_id);
  pw::Status NoMemory(uint32_t atom_id);

  ap::BufferedApSenderInterface& sender_;
  chrono::NativeSteadyTimer timer_;
  pw::span<const Producer> producers_;
};

// The firmware's one statistics service, for code that logs atoms without
// holding it (the telemetry wrapper). Set once by the composition; null
// until then.
void SetAtomOutlet(StatsService* service);
StatsService* AtomOutlet();

}  // namespace vek::mf_services::stats
