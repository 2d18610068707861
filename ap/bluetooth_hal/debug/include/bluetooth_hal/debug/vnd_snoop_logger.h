#pragma once

// The vendor snoop log: the HCI traffic that passes the router, as the HAL
// sees it, in btsnoop files "btsnoop_hci_vnd-<local time>.log" of
// "/data/vendor/bluetooth" (under the path root). All file work runs on the
// logger's own worker; commands and events are stored whole, data packets
// cut to their first 32 bytes. Capturing never waits: the worker's queue
// holds 1024 packets, and a log that falls behind further, or whose file
// cannot be written, stops with one line (until the next recording
// starts); Bluetooth goes on.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "bluetooth_hal/hci/hal_packet.h"

namespace bluetooth_hal::debug {

class VndSnoopLogger {
 public:
  enum class Direction : uint8_t { kIncoming = 0, kOutgoing = 1 };

  virtual ~VndSnoopLogger() = default;

  static VndSnoopLogger& GetLogger();

  virtual void StartNewRecording() = 0;
  virtual void StopRecording() = 0;
  // Takes the capture time now and queues a copy of the packet.
  virtual void Capture(const hci::HalPacket& packet, Direction direction) = 0;
};

class VndSnoopLoggerImpl : public VndSnoopLogger {
 public:
  static constexpr char kDirectory[] = "/data/vendor/bluetooth";
  static constexpr char kFilePrefix[] = "btsnoop_hci_vnd";
  static constexpr uint32_t kDatalinkH4 = 1002;
  static constexpr size_t kMaxDataBytes = 32;
  static constexpr size_t kFilesKept = 9;
  static constexpr uint32_t kDefaultMaxPackets = 65535;
  // Microseconds from the start of year 0 to the Unix epoch.
  static constexpr uint64_t kBtsnoopEpochDeltaUs = 0x00DCDDB30F2F8000ULL;

  void StartNewRecording() override;
  void StopRecording() override;
  void Capture(const hci::HalPacket& packet, Direction direction) override;
  void CaptureAt(const hci::HalPacket& packet, Direction direction, uint64_t time_us);

  // Returns once every task posted before has been handled.
  void WaitUntilIdle();
  // Runs `run` on the logger's worker, in order with the captures.
  void RunOnWorkerForTesting(std::function<void()> run);
};

// The 16-byte file header.
std::vector<uint8_t> BtsnoopFileHeader();
// One record (24-byte header and the stored bytes); empty for an empty packet.
// `original_size`: the size of the packet `packet` was cut from (its own
// size when smaller).
std::vector<uint8_t> BtsnoopRecord(const hci::HalPacket& packet,
                                   VndSnoopLogger::Direction direction, uint64_t time_us,
                                   size_t original_size = 0);
// Zeroes the BR/EDR link keys and LE long-term keys that a command or
// event carries; other packets are returned as they are.
hci::HalPacket RedactKeys(const hci::HalPacket& packet);

}  // namespace bluetooth_hal::debug
