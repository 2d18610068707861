/*
 * Plays the DSP's side of the packet link to the MCU, with scripted answers and faults. Outgoing
 * packets wait in a queue; Pump clocks them over the bus one at a time, and the same exchange
 * brings in what the MCU has to send. An incoming packet is recorded, handled by its channel,
 * which may queue an answer, and then shown to the hook. The queue, the records and the settings
 * used by the handlers share one mutex: functions ending in Locked, and the channel handlers,
 * expect it to be held.
 */
#include "dsp_simulator.h"

#include <cstdio>
#include <cstring>

namespace vek::sim::dsp {
namespace {

constexpr uint8_t kStart = 0x5B;
constexpr uint8_t kEnd = 0x5D;
constexpr size_t kHeader = 8;
constexpr int kSystemChannel = 0;
constexpr int kLocationChannel = 1;
constexpr int kAudioChannel = 2;
constexpr int kSensorChannel = 3;
constexpr size_t kLocationHeader = 11;
constexpr size_t kStatsRecordBytes = 56;

// These helpers fix the byte order to little-endian whatever the host uses: Put32 writes
// 0x01020304 as 04 03 02 01.
void Put16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
void Put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
uint32_t Get32(const uint8_t* p) {
  // The casts come before the shifts, since a byte of 0x80 or more shifted by 24 as an int would
  // reach the sign bit.
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
         static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

// The smallest size is 4, so the status that HandleLocation writes at index 2 fits in each
// response.
size_t LocationResponseBytes(uint8_t id) {
  switch (id) {
    case 217:
    case 220:
      return 8;
    case 221:
      return 16;
    case 222:
      return 12;
    default:
      return 4;
  }
}

// Messages with other ids are recorded as fragments but get no answer.
bool IsLocationRequest(uint8_t id) {
  switch (id) {
    case 1:
    case 2:
    case 3:
    case 33:
    case 34:
    case 35:
    case 217:
    case 220:
    case 221:
    case 222:
    case 223:
      return true;
    default:
      return false;
  }
}

}  // namespace

std::array<uint8_t, kWireBytes> EncodePacket(int channel, const uint8_t* data, size_t length,
                                             uint8_t version) {
  std::array<uint8_t, kWireBytes> wire{};
  // Longer data is cut without notice. The end mark directly follows the payload, so 4 bytes of
  // data put it at index 12; the bytes after it stay zero.
  if (length > kMaxPayload) length = kMaxPayload;
  wire[0] = kStart;
  wire[1] = version;
  wire[2] = static_cast<uint8_t>(channel);
  wire[3] = static_cast<uint8_t>(length);
  if (length > 0) std::memcpy(&wire[kHeader], data, length);
  wire[kHeader + length] = kEnd;
  return wire;
}

// bus_ refers to the object own_bus_ holds, so own_bus_ has to be declared first in the class:
// members are initialized in the order of their declaration.
DspSimulator::DspSimulator(uint32_t dsp_ready_pin, uint32_t mcu_ready_pin, uint32_t ios_module)
    : own_bus_(std::make_unique<InProcessDspBus>(dsp_ready_pin, mcu_ready_pin, ios_module)),
      bus_(*own_bus_) {}

// The bus is borrowed and must outlive the simulator.
DspSimulator::DspSimulator(DspBus& bus) : bus_(bus) {}

DspSimulator::~DspSimulator() = default;

void DspSimulator::Queue(int channel, const void* data, size_t length) {
  std::lock_guard lock(mutex_);
  QueueLocked(channel, data, length);
}

void DspSimulator::QueueLocked(int channel, const void* data, size_t length) {
  outgoing_.push_back(EncodePacket(channel, static_cast<const uint8_t*>(data), length));
}

// The packet is queued as it stands. If its start byte or version is wrong, TransferOnce sends it
// a single time and drops it.
void DspSimulator::QueueRaw(const std::array<uint8_t, kWireBytes>& wire) {
  std::lock_guard lock(mutex_);
  outgoing_.push_back(wire);
}

bool DspSimulator::mcu_ready() const { return bus_.McuReady(); }

bool DspSimulator::has_outgoing() const {
  std::lock_guard lock(mutex_);
  return !outgoing_.empty();
}

// Counts attempts, not packets taken: a packet the MCU leaves stays at the front and uses up
// another attempt, so limit also bounds the retries.
int DspSimulator::Pump(int limit) {
  int transfers = 0;
  while (transfers < limit && (has_outgoing() || mcu_ready())) {
    if (!TransferOnce()) break;
    ++transfers;
  }
  return transfers;
}

bool DspSimulator::TransferOnce() {
  std::array<uint8_t, kWireBytes> mosi{};
  bool sending = false;
  uint64_t stall = 0;
  bool abort = false;
  {
    std::lock_guard lock(mutex_);
    // With an empty queue but the MCU's line up, a transfer of zeros is still clocked, in order to
    // read the MCU's packet.
    if (outgoing_.empty() && !mcu_ready()) return false;
    if (!outgoing_.empty()) {
      mosi = outgoing_.front();
      sending = true;
      // The faults are put into the copy. If both are asked for, the corrupt start goes with this
      // packet and the wrong version waits for the next one.
      if (corrupt_next_) {
        mosi[0] = 0x42;
        corrupt_next_ = false;
      } else if (wrong_version_next_) {
        mosi[1] = 3;
        wrong_version_next_ = false;
      }
    }
    stall = stall_ticks_;
    // A deliberately bad packet goes once: the MCU never takes it.
    if (sending && (mosi[0] != kStart || mosi[1] != 2)) {
      outgoing_.pop_front();
      // The packet is already off the queue, so the removal at the end must not take the one
      // behind it.
      sending = false;
    }
    // Stall and abort apply to a single transfer. They are taken over under the lock, which is
    // released before the bus is used, since bus calls can block.
    stall_ticks_ = 0;
    abort = abort_next_;
    abort_next_ = false;
  }
  std::array<uint8_t, kWireBytes> miso{};
  bus_.SetDspReady(true);
  if (stall > 0) bus_.Stall(stall);
  BusClock result = BusClock::kFailed;
  bool mcu_ready_after = true;
  // An aborted transfer raises and drops the DSP's line without clocking. It counts as not
  // completed, so a good packet stays queued.
  if (!abort) result = bus_.Clock(mosi.data(), miso.data(), kWireBytes, mcu_ready_after);
  // The MCU drops its line once it has completed the transfer: with its line
  // still up the packet was not taken (slow, refused or dropped) and goes
  // again.
  const bool completed = result == BusClock::kDelivered && !mcu_ready_after;
  bus_.SetDspReady(false);
  if (!completed) return true;

  if (miso[0] == kStart) {
    // The MCU transmitted: our own packet (if any) was not taken.
    {
      std::lock_guard lock(mutex_);
      received_wires_.push_back(miso);
    }
    Packet p;
    p.channel = miso[2];
    const size_t length = miso[3];
    // The raw bytes are recorded in either case, but a packet with another version or without the
    // end mark behind its payload goes no further.
    if (miso[1] == 2 && miso[kHeader + length] == kEnd) {
      p.payload.assign(miso.begin() + kHeader, miso.begin() + kHeader + length);
      HandleFromMcu(p);
    }
  } else if (sending) {
    std::lock_guard lock(mutex_);
    // The mutex was free during the transfer, so Restart may have emptied the queue in the
    // meantime.
    if (!outgoing_.empty()) outgoing_.pop_front();
  }
  return true;
}

// The packet is recorded and its answer queued under the lock. The hook is copied there but called
// after the lock is released, so it can call Queue or read the records without a deadlock.
void DspSimulator::HandleFromMcu(const Packet& p) {
  std::function<void(const Packet&)> hook;
  {
    std::lock_guard lock(mutex_);
    received_.push_back(p);
    switch (p.channel) {
      case kSystemChannel:
        HandleSystem(p);
        break;
      case kLocationChannel:
        HandleLocation(p);
        break;
      case kAudioChannel:
        HandleAudio(p);
        break;
      case kSensorChannel:
        HandleSensor(p);
        break;
      default:
        break;
    }
    hook = hook_;
  }
  if (hook) hook(p);
}

void DspSimulator::HandleSystem(const Packet& p) {
  std::string text(p.payload.begin(), p.payload.end());
  // The text ends at the first NUL, so commands match with or without a terminator.
  const size_t nul = text.find('\0');
  if (nul != std::string::npos) text.resize(nul);
  if (text.rfind("echo ", 0) == 0 && echo_answers_) {
    const char* number = text.c_str() + 5;
    char* rest = nullptr;
    const long n = std::strtol(number, &rest, 10);
    // The count goes down by one in each answer, "echo 5 abc" becoming "echo 4 abc". "echo 0" gets
    // no answer, which ends an exchange in which the peer counts down too.
    if (n >= 1) {
      char reply[kMaxPayload + 1];
      int length = std::snprintf(reply, sizeof(reply), "echo %ld%s", n - 1, rest);
      if (length < 0) return;
      size_t size = std::min<size_t>(static_cast<size_t>(length) + 1, kMaxPayload);
      // Link-test data carries bytes past its text: answer with all of it.
      if (p.payload.size() > text.size() + 1) {
        std::vector<uint8_t> full(p.payload);
        const std::string head = "echo " + std::to_string(n - 1);
        // The length of "echo " and the number as received. For "echo 10" it is 7: the answer is
        // "echo 9" followed by the bytes from index 7 on, and so one byte shorter than the
        // request.
        const size_t old_head = 5 + static_cast<size_t>(rest - number);
        std::vector<uint8_t> answer(head.begin(), head.end());
        answer.insert(answer.end(), full.begin() + static_cast<long>(old_head), full.end());
        if (answer.size() > kMaxPayload) answer.resize(kMaxPayload);
        QueueLocked(kSystemChannel, answer.data(), answer.size());
        return;
      }
      QueueLocked(kSystemChannel, reply, size);
    }
  } else if (text == "stats") {
    // Six letters and two zero bytes fill the first 8 bytes, followed by 14 words, 64 bytes in
    // all. The first word is the version; the others are recognizable by their place, from 101 up
    // to 113.
    uint8_t reply[kHeader + kStatsRecordBytes] = {'s', 't', 'a', 't', 's', ' '};
    uint32_t record[14];
    for (uint32_t i = 0; i < 14; ++i) record[i] = 100 + i;
    record[0] = stats_version_;
    for (int i = 0; i < 14; ++i) Put32(&reply[kHeader + 4 * i], record[i]);
    QueueLocked(kSystemChannel, reply, sizeof(reply));
  } else if (text == "crash") {
    // Just noted; no answer is queued.
    crash_requested_ = true;
  }
}

void DspSimulator::HandleAudio(const Packet& p) {
  if (!audio_answers_ || p.payload.empty()) return;
  // The first byte of the request is repeated so that the MCU can match the answer to it.
  const uint8_t reply[3] = {p.payload[0], audio_status_, 0};
  QueueLocked(kAudioChannel, reply, sizeof(reply));
}

void DspSimulator::HandleLocation(const Packet& p) {
  if (p.payload.size() < kLocationHeader) return;
  const uint8_t* d = p.payload.data();
  LocationFragment f;
  f.transaction = Get32(d);
  f.total = static_cast<uint16_t>(d[4] | d[5] << 8);
  f.id = d[7];
  f.number = d[8];
  f.count = d[9];
  // The stated length is limited to what arrived: a fragment that claims 50 bytes but brings 30 is
  // kept with 30.
  const size_t n = std::min<size_t>(d[10], p.payload.size() - kLocationHeader);
  f.payload.assign(d + kLocationHeader, d + kLocationHeader + n);
  location_fragments_.push_back(f);
  // Fragments are numbered from 1, so the last one has number equal to count, and a request in
  // several fragments gets one answer. Earlier fragments are not checked for.
  if (!location_answers_ || f.number != f.count || !IsLocationRequest(f.id)) return;
  std::vector<uint8_t> response(LocationResponseBytes(f.id), 0);
  response[2] = location_status_;
  QueueLocationLocked(f.id, response.data(), response.size());
}

void DspSimulator::QueueLocationLocked(uint8_t id, const uint8_t* data, size_t length) {
  // Rounds up, so one byte over the fragment size makes a second fragment with a single byte. An
  // empty message still goes out as one fragment. Number and count are single bytes, which limits
  // a message to 255 fragments.
  const size_t count =
      length == 0 ? 1 : (length + kLocationFragmentPayload - 1) / kLocationFragmentPayload;
  for (size_t i = 0; i < count; ++i) {
    const size_t offset = i * kLocationFragmentPayload;
    const size_t n = std::min<size_t>(kLocationFragmentPayload, length - offset);
    uint8_t payload[kLocationHeader + kLocationFragmentPayload] = {};
    Put32(payload, location_transaction_);
    Put16(payload + 4, static_cast<uint16_t>(length));
    payload[6] = 16;
    payload[7] = id;
    payload[8] = static_cast<uint8_t>(i + 1);
    payload[9] = static_cast<uint8_t>(count);
    payload[10] = static_cast<uint8_t>(n);
    if (n > 0) std::memcpy(payload + kLocationHeader, data + offset, n);
    QueueLocked(kLocationChannel, payload, kLocationHeader + n);
  }
  // Raised once per message, after its last fragment, because the fragments of one message share
  // the number. It is the simulator's own count, not the transaction of the request being
  // answered.
  ++location_transaction_;
}

void DspSimulator::SendLocationMessage(uint8_t id, const std::vector<uint8_t>& payload) {
  std::lock_guard lock(mutex_);
  QueueLocationLocked(id, payload.data(), payload.size());
}

void DspSimulator::SendSensorRequest(uint16_t sensor_id, uint8_t mode, float rate_hz,
                                     uint32_t batch_us) {
  std::lock_guard lock(mutex_);
  // The peer keeps one standing request per sensor; a removal forgets it.
  for (auto it = sensor_requests_.begin(); it != sensor_requests_.end(); ++it) {
    if (it->sensor_id == sensor_id) {
      sensor_requests_.erase(it);
      break;
    }
  }
  // Mode 3 is the removal: it is sent to the MCU like the others but not kept for a later resend.
  if (mode != 3) sensor_requests_.push_back({sensor_id, mode, rate_hz, batch_us});
  QueueSensorRequestLocked(sensor_id, mode, rate_hz, batch_us);
}

void DspSimulator::QueueSensorRequestLocked(uint16_t sensor_id, uint8_t mode, float rate_hz,
                                            uint32_t batch_us) {
  // Bytes that are not set below stay zero. The rate goes in as the raw bits of the float.
  uint8_t m[28] = {};
  Put16(m, 5);
  m[2] = 0;  // sensor request
  Put16(m + 4, sensor_id);
  Put16(m + 6, 1);
  m[8] = mode;
  std::memcpy(m + 12, &rate_hz, 4);
  Put32(m + 16, batch_us);
  QueueLocked(kSensorChannel, m, sizeof(m));
}

void DspSimulator::HandleSensor(const Packet& p) {
  const std::vector<uint8_t>& m = p.payload;
  auto get16 = [&](size_t at) { return static_cast<uint16_t>(m[at] | m[at + 1] << 8); };
  // The size is tested first, as the reads behind it depend on it; the same holds for the header
  // check further down.
  if (m.size() >= 4 && get16(0) == 5 && m[2] == 2 && m[3] == 0) {
    // The MCU asks for the DSP's view again: send every standing request.
    ++sensor_syncs_;
    for (const StandingRequest& r : sensor_requests_) {
      QueueSensorRequestLocked(r.sensor_id, r.mode, r.rate_hz, r.batch_us);
    }
    return;
  }
  constexpr size_t kHeaderBytes = 24;
  if (m.size() < kHeaderBytes || get16(0) != 5 || m[2] != 1 || m[3] != 0 || get16(6) != 17 ||
      Get32(&m[20]) != 0) {
    ++sensor_format_errors_;
    return;
  }
  SensorMessage out;
  out.sensor_id = get16(4);
  out.time_ns = uint64_t{Get32(&m[8])} | uint64_t{Get32(&m[12])} << 32;
  out.values = get16(16);
  out.bytes = m.size();
  const uint16_t count = get16(18);
  // A sample is an 8-byte time and 4 bytes per value, rounded up to a multiple of 8: three values
  // take 20 bytes and fill 24, two values take exactly 16.
  const size_t sample_bytes = (8 + 4 * size_t{out.values} + 7) / 8 * 8;
  // The size must match exactly: two samples of three values make 24 + 2 * 24 = 72 bytes. This
  // also keeps the reads in the loop inside the message.
  if (count == 0 || m.size() != kHeaderBytes + count * sample_bytes) {
    ++sensor_format_errors_;
    return;
  }
  for (uint16_t i = 0; i < count; ++i) {
    const uint8_t* s = &m[kHeaderBytes + i * sample_bytes];
    SensorSample sample;
    sample.timestamp_ns = uint64_t{Get32(s)} | uint64_t{Get32(s + 4)} << 32;
    for (uint16_t v = 0; v < out.values; ++v) {
      float f;
      std::memcpy(&f, s + 8 + 4 * v, 4);
      sample.values.push_back(f);
    }
    // The padding of an odd number of values is zero.
    if (out.values % 2 == 1 && Get32(s + 8 + 4 * out.values) != 0) {
      // One bad sample discards the whole message, including the samples already read, as it is
      // stored after the loop.
      ++sensor_format_errors_;
      return;
    }
    out.samples.push_back(std::move(sample));
  }
  sensor_messages_.push_back(std::move(out));
}

// Returns a copy made under the lock, like the other getters of records, so the caller can go
// through it while transfers continue.
std::vector<SensorMessage> DspSimulator::SensorMessages() const {
  std::lock_guard lock(mutex_);
  return sensor_messages_;
}

int DspSimulator::sensor_format_errors() const {
  std::lock_guard lock(mutex_);
  return sensor_format_errors_;
}

int DspSimulator::sensor_syncs() const {
  std::lock_guard lock(mutex_);
  return sensor_syncs_;
}

void DspSimulator::SendSensorStart() {
  uint8_t m[24] = {};
  Put16(m, 5);
  m[2] = 3;
  Queue(kSensorChannel, m, sizeof(m));
}

void DspSimulator::Restart() {
  // Held throughout, so no other packet gets in between these messages; that is why the start
  // message is queued here directly and not through SendSensorStart, which takes the lock itself.
  std::lock_guard lock(mutex_);
  // Packets not yet taken are lost, but the standing sensor requests stay and are sent again when
  // the MCU asks for them.
  outgoing_.clear();
  const uint8_t response[4] = {0, 0, 0, 0};
  QueueLocationLocked(2, response, sizeof(response));  // the client closes
  QueueLocationLocked(1, response, sizeof(response));  // and opens again
  uint8_t start[24] = {};
  Put16(start, 5);
  start[2] = 3;
  QueueLocked(kSensorChannel, start, sizeof(start));
}

std::vector<Packet> DspSimulator::Received() const {
  std::lock_guard lock(mutex_);
  return received_;
}

std::vector<Packet> DspSimulator::ReceivedOn(int channel) const {
  std::lock_guard lock(mutex_);
  std::vector<Packet> out;
  for (const Packet& p : received_) {
    if (p.channel == channel) out.push_back(p);
  }
  return out;
}

std::vector<std::array<uint8_t, kWireBytes>> DspSimulator::ReceivedWires() const {
  std::lock_guard lock(mutex_);
  return received_wires_;
}

// Sensor messages and the sensor counters are kept.
void DspSimulator::ClearReceived() {
  std::lock_guard lock(mutex_);
  received_.clear();
  received_wires_.clear();
  location_fragments_.clear();
}

void DspSimulator::SetPacketHook(std::function<void(const Packet&)> hook) {
  // A hook that HandleFromMcu has already copied may still run once after it is replaced.
  std::lock_guard lock(mutex_);
  hook_ = std::move(hook);
}

std::vector<LocationFragment> DspSimulator::LocationFragments() const {
  std::lock_guard lock(mutex_);
  return location_fragments_;
}

}  // namespace vek::sim::dsp
