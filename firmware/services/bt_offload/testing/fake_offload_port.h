/*
 * Turns each port request into a plain record that a test can compare, while answers come from
 * fields the test sets beforehand. Control calls append short text to one ordered list, so their
 * relative order can be checked; HCI packets and quality reports also have, or only have, lists of
 * their own. Queued work stays pending until the test drains it on its own thread. Nothing here
 * locks, so calls from several threads need outside ordering.
 */
#pragma once

// An offload port for tests: records what the link asks of the offload and
// runs the work queue when the test says so (up to `capacity` items).

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <utility>
#include <vector>

#include "vek/mf_services/bt_offload/offload_port.h"

namespace vek::mf_services::bt_offload::testing {

class FakeOffloadPort : public OffloadPort {
 public:
  void EnableHwInterface(bool enable, PacketSink* new_sink) override {
    calls.push_back(std::string("hw ") + (enable ? "1" : "0"));
    // A null sink keeps the one installed earlier, as the port's contract asks.
    if (new_sink != nullptr) sink = new_sink;
  }
  void SetPowerState(bool on, bool regulator) override {
    // Flags print as digits: on without the regulator gives "power 1 0".
    calls.push_back("power " + std::to_string(on) + " " + std::to_string(regulator));
  }
  void SetBaudRate(uint32_t speed, uint8_t stop_bits) override {
    calls.push_back("baud " + std::to_string(speed) + " " + std::to_string(stop_bits));
  }
  void EnableLpm(bool on, uint8_t idle) override {
    calls.push_back("lpm " + std::to_string(on) + " " + std::to_string(idle));
  }
  bool SendHciMessage(const uint8_t* packet, uint32_t length, bool is_command) override {
    // The bytes are copied, so the record outlives the caller's buffer; a packet is recorded even
    // when accept_hci makes the call return false.
    hci.emplace_back(packet, packet + length);
    calls.push_back("hci " + std::to_string(is_command));
    return accept_hci;
  }
  void SetSniffMode(bool enable) override { calls.push_back("sniff " + std::to_string(enable)); }
  void TriggerDebugInfoDump() override { calls.push_back("dump"); }
  void SetSnoopLogEnabled(bool enable) override {
    calls.push_back("snoop " + std::to_string(enable));
  }
  void ReportQualityError(uint8_t code, const char* text) override {
    quality_reports.emplace_back(code, text == nullptr ? "" : text);
  }
  void LogPinStates() override { calls.push_back("pins"); }
  pw::Status EnqueueWork(WorkFunction* function, void* data) override {
    // With capacity 50, the 51st pending item is refused and not stored; capacity 0 refuses all.
    if (queue.size() >= capacity) return pw::Status::ResourceExhausted();
    queue.emplace_back(function, data);
    return pw::OkStatus();
  }

  pw::Status HciReset() override {
    calls.push_back("reset");
    return test_status;
  }
  pw::Result<std::array<uint8_t, kReadLocalVersionSize>> ReadLocalVersion() override {
    if (!test_status.ok()) return test_status;
    return local_version;
  }
  pw::Status ChangeBaudRate(uint32_t baud) override {
    calls.push_back("test baud " + std::to_string(baud));
    return test_status;
  }
  pw::Result<std::pair<float, float>> LatencyProbe(uint32_t) override {
    if (!test_status.ok()) return test_status;
    return std::pair<float, float>(0.5f, 0.25f);
  }
  pw::Result<std::pair<uint32_t, uint32_t>> LoopbackThroughput(uint32_t, uint32_t) override {
    if (!test_status.ok()) return test_status;
    return std::pair<uint32_t, uint32_t>(1000u, 900u);
  }
  pw::bluetooth::Snoop& SnoopLog() override { return snoop; }

  size_t RunAll() {
    size_t ran = 0;
    while (!queue.empty()) {
      auto [function, data] = queue.front();
      // Removed before it runs, so an item may queue another, which runs in this same call and
      // counts in the result.
      queue.pop_front();
      function(data);
      ++ran;
    }
    return ran;
  }

  // OK by default; an error makes all five controller tests fail with it.
  pw::Status test_status;
  std::array<uint8_t, kReadLocalVersionSize> local_version{};
  pw::bluetooth::SnoopBuffer<4096, 128> snoop;
  size_t capacity = 50;
  bool accept_hci = true;
  PacketSink* sink = nullptr;
  std::vector<std::string> calls;
  std::vector<std::vector<uint8_t>> hci;
  std::vector<std::pair<uint8_t, std::string>> quality_reports;
  std::deque<std::pair<WorkFunction*, void*>> queue;
};

}  // namespace vek::mf_services::bt_offload::testing
