#pragma once

// The SoC's audio DSP at the other end of the DSP link, for tests and the
// simulated watch (host builds only). It is the link's SPI controller: to
// move a packet it raises its ready line, clocks exactly one 264-byte
// transfer on IOS 0 and lowers its line. It transfers whenever it has a
// packet to send or the MCU's ready line is up.
//
// On top of the link it plays the DSP's peers of the four channels:
//   0 system: answers echoes (n >= 1 with n - 1), "stats" with a record, and
//     records "crash";
//   1 location client: answers requests with a status, reassembles the
//     MCU's fragments, sends location events and fragmented measurements;
//   2 audio control: answers each request with its type and a status;
//   3 sensor peer: sends sensor requests and DSP start, checks and keeps
//     the sample messages, and answers a sync request by sending its
//     standing subscriptions again.
// Faults for tests: corrupt the next packet, send a wrong version, stall a
// transfer past the MCU's time-out, restart.
//
// Pump() runs on the caller's thread (interrupts of the MCU side run there
// too); all other calls may come from any thread.

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "dsp_bus.h"

namespace vek::sim::dsp {

inline constexpr size_t kWireBytes = 264;
inline constexpr size_t kMaxPayload = 255;

struct Packet {
  int channel = 0;
  std::vector<uint8_t> payload;
};

// Builds the wire image of one packet (version 2 unless told otherwise).
std::array<uint8_t, kWireBytes> EncodePacket(int channel, const uint8_t* data, size_t length,
                                             uint8_t version = 2);

struct LocationFragment {
  uint32_t transaction = 0;
  uint16_t total = 0;
  uint8_t id = 0;
  uint8_t number = 0;
  uint8_t count = 0;
  std::vector<uint8_t> payload;
};

// One sample message of the sensor proxy, as the DSP decodes it.
struct SensorSample {
  uint64_t timestamp_ns = 0;
  std::vector<float> values;
};
struct SensorMessage {
  uint16_t sensor_id = 0;
  uint64_t time_ns = 0;  // time of sending
  uint16_t values = 0;   // per sample
  size_t bytes = 0;      // the whole message
  std::vector<SensorSample> samples;
};

class DspSimulator {
 public:
  // In this process: pads of the two ready lines (the board's) and the IOS
  // instance.
  DspSimulator(uint32_t dsp_ready_pin, uint32_t mcu_ready_pin, uint32_t ios_module = 0);
  // Over another bus (the simulated watch's wire).
  explicit DspSimulator(DspBus& bus);
  ~DspSimulator();

  // --- the link ---
  void Queue(int channel, const void* data, size_t length);
  void QueueRaw(const std::array<uint8_t, kWireBytes>& wire);
  // Transfers until neither side has anything to send (at most `limit`
  // transfers). Returns the number of transfers.
  int Pump(int limit = 1000);
  // One transfer. False when nothing was clocked.
  bool TransferOnce();
  bool mcu_ready() const;
  bool has_outgoing() const;

  // Faults.
  void CorruptNext() { corrupt_next_ = true; }
  void WrongVersionNext() { wrong_version_next_ = true; }
  // The next transfer takes `ticks` of the virtual clock between the rising
  // edge and the clocking.
  void StallNext(uint64_t ticks) { stall_ticks_ = ticks; }
  // Raises the line and lets it fall without clocking (an aborted transfer).
  void AbortNext() { abort_next_ = true; }
  // The DSP restarts: its queue is dropped; the location client closes and
  // opens again and the sensor peer sends its start message.
  void Restart();

  // Everything the MCU sent, in order.
  std::vector<Packet> Received() const;
  std::vector<Packet> ReceivedOn(int channel) const;
  // The wire images of the MCU's packets, as clocked out of MISO.
  std::vector<std::array<uint8_t, kWireBytes>> ReceivedWires() const;
  void ClearReceived();
  // Called for each packet from the MCU after the simulator's own handling.
  void SetPacketHook(std::function<void(const Packet&)> hook);

  // --- channel peers ---
  // System: the statistics record's version (3 by default, 0 = no data).
  void SetStatsVersion(uint32_t version) { stats_version_ = version; }
  bool crash_requested() const { return crash_requested_; }
  // False: echoes from the MCU are not answered.
  void SetEchoAnswers(bool answer) { echo_answers_ = answer; }
  // Audio control: status of the next answers; false stops answering.
  void SetAudioStatus(uint8_t status) { audio_status_ = status; }
  void SetAudioAnswers(bool answer) { audio_answers_ = answer; }
  // Location client: status of the answers; false stops answering.
  void SetLocationStatus(uint8_t status) { location_status_ = status; }
  void SetLocationAnswers(bool answer) { location_answers_ = answer; }
  std::vector<LocationFragment> LocationFragments() const;
  // Sends a location message of `id` (fragmented by 244 bytes).
  void SendLocationMessage(uint8_t id, const std::vector<uint8_t>& payload);
  // Sensor peer.
  void SendSensorRequest(uint16_t sensor_id, uint8_t mode, float rate_hz, uint32_t batch_us);
  // Mode 3 also forgets the standing subscription of `sensor_id`.
  void SendSensorStart();
  // Well-formed sample messages received, in order.
  std::vector<SensorMessage> SensorMessages() const;
  // Sensor messages that broke the format (and were not kept).
  int sensor_format_errors() const;
  // Sync requests received.
  int sensor_syncs() const;

  static constexpr uint8_t kLocationFragmentPayload = 244;

 private:
  void HandleFromMcu(const Packet& p);
  void HandleSystem(const Packet& p);
  void HandleLocation(const Packet& p);
  void HandleAudio(const Packet& p);
  void HandleSensor(const Packet& p);
  void QueueSensorRequestLocked(uint16_t sensor_id, uint8_t mode, float rate_hz, uint32_t batch_us);
  void QueueLocked(int channel, const void* data, size_t length);
  void QueueLocationLocked(uint8_t id, const uint8_t* data, size_t length);

  std::unique_ptr<DspBus> own_bus_;
  DspBus& bus_;
  mutable std::recursive_mutex mutex_;
  std::deque<std::array<uint8_t, kWireBytes>> outgoing_;
  std::vector<Packet> received_;
  std::vector<std::array<uint8_t, kWireBytes>> received_wires_;
  std::vector<LocationFragment> location_fragments_;
  std::function<void(const Packet&)> hook_;
  bool corrupt_next_ = false;
  bool wrong_version_next_ = false;
  bool abort_next_ = false;
  uint64_t stall_ticks_ = 0;
  uint32_t stats_version_ = 3;
  bool crash_requested_ = false;
  bool echo_answers_ = true;
  uint8_t audio_status_ = 0;
  bool audio_answers_ = true;
  uint8_t location_status_ = 0;
  bool location_answers_ = true;
  uint32_t location_transaction_ = 0;
  struct StandingRequest {
    uint16_t sensor_id;
    uint8_t mode;
    float rate_hz;
    uint32_t batch_us;
  };
  std::vector<StandingRequest> sensor_requests_;
  std::vector<SensorMessage> sensor_messages_;
  int sensor_format_errors_ = 0;
  int sensor_syncs_ = 0;
};

}  // namespace vek::sim::dsp
