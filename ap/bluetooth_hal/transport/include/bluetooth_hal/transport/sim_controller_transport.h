#pragma once

// The test transport (type 150): H4 over the controller simulator's socket,
// for tests and host runs without a UART. It powers and wakes the
// simulated controller when it opens and frames the controller's byte
// stream into packets on its own reader thread.

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "bluetooth_hal/transport/transport_interface.h"

namespace bluetooth_hal::transport {

inline constexpr auto kSimControllerTransportType = static_cast<TransportType>(150);

// Splits an H4 byte stream into packets; a byte that starts no known packet
// is dropped.
class H4StreamFramer {
 public:
  // Appends bytes and returns the packets they complete.
  std::vector<hci::HalPacket> Append(const uint8_t* bytes, size_t size);

 private:
  std::vector<uint8_t> partial_;
};

class SimControllerTransport : public TransportInstance {
 public:
  explicit SimControllerTransport(std::string socket_path);
  ~SimControllerTransport() override;

  bool Initialize(TransportInstanceCallback* callback) override;
  void Cleanup() override;
  bool IsTransportActive() const override { return active_; }
  bool Send(const hci::HalPacket& packet) override;
  TransportType GetInstanceTransportType() const override { return kSimControllerTransportType; }

 private:
  void ReadLoop();

  std::string socket_path_;
  TransportInstanceCallback* callback_ = nullptr;
  int fd_ = -1;
  std::atomic<bool> active_{false};
  std::thread reader_;
};

}  // namespace bluetooth_hal::transport
