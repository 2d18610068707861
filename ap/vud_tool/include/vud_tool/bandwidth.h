#pragma once

// The transport bandwidth test of the MCU's test server, driven from the
// application processor: a series of test messages (message type 7) to the
// MCU, whose consumer counts what arrived damaged, out of order, twice or
// not at all; a series from the MCU, counted here by the same rules; and
// the MCU's own loopback.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <ostream>
#include <string>
#include <vector>

#include "vud_tool/channel_client.h"

namespace vek::vud_tool {

// What a series of test messages looked like on arrival.
struct BandwidthResult {
  uint64_t messages = 0;
  uint64_t transport_time_ns = 0;  // first to last arrival
  uint32_t seqnum_reordered = 0;
  uint32_t seqnum_duplicate = 0;
  uint32_t seqnum_gap = 0;
  uint32_t timestamp_decrement = 0;
  uint32_t buffer_size_mismatch = 0;
  uint32_t buffer_corruption = 0;

  uint32_t anomalies() const {
    return seqnum_reordered + seqnum_duplicate + seqnum_gap + timestamp_decrement +
           buffer_size_mismatch + buffer_corruption;
  }
};

// A test message: time stamp, sequence number and payload byte i = i mod 256.
std::vector<uint8_t> BuildTestMsg(uint64_t timestamp, uint64_t seqnum, uint32_t payload_size);

// Counts arriving test messages (thread-safe): sequence numbers that go
// back, repeat or skip, time stamps that go back in sequence, payloads of
// the wrong size or without the pattern. Bytes that are no test message
// are not counted.
class TestMsgCounter {
 public:
  explicit TestMsgCounter(uint32_t payload_size) : payload_size_(payload_size) {}
  void OnTestMsg(const uint8_t* bytes, size_t size);
  // Waits (host clock) until `count` messages arrived; false on time-out.
  bool WaitFor(uint64_t count, std::chrono::milliseconds timeout);
  BandwidthResult result();

 private:
  std::mutex mutex_;
  std::condition_variable arrived_;
  uint32_t payload_size_;
  BandwidthResult result_;
  uint64_t last_seqnum_ = 0;
  uint64_t last_timestamp_ = 0;
  std::chrono::steady_clock::time_point first_;
};

struct BandwidthOptions {
  uint32_t count = 1000;  // messages per series
  uint32_t size = 200;    // payload bytes
  bool to_mcu = true;     // mode 1 and the result (mode 4)
  bool from_mcu = true;   // mode 2, counted here
  bool loopback = true;   // mode 3 and the result
};

// Runs the series asked for and prints one line per series; 0 when every
// series arrived whole and clean.
int RunBandwidth(ChannelClient& client, const BandwidthOptions& options, std::ostream& out);

}  // namespace vek::vud_tool
