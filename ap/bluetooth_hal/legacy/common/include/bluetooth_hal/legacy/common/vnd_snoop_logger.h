#pragma once

// The legacy generation's vendor snoop log: the HCI traffic the HAL itself
// sees, in btsnoop files (version 1, datalink 1002) of
// "/data/vendor/bluetooth/" (under the path root) named
// "btsnoop_hci_vnd-%Y-%m-%d_%H-%M-%S.log" after the local start time. On
// debug builds only ("ro.build.type" userdebug or eng) and only when
// "persist.vendor.bluetooth.btsnoop" is true. After
// "persist.vendor.bluetooth.btsnoopsize" packets (0: 65535) the file becomes
// "<name>.last" and a new file of the same name begins; the packet that
// rotates is written to the new file uncounted. A start prunes older vendor
// logs to ten; a start with the switch off removes them all. Files are made
// with mode 0660.
//
// Captures come from the HCI threads while the service thread starts and
// stops the logger; one recursive mutex serialises file work and counting.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace android::hardware::bluetooth::V1_1::btlinux {

class VndSnoopLogger {
 public:
  enum class Direction : uint8_t { kIncoming = 0, kOutgoing = 1 };
  enum class PacketType : uint8_t { kCommand = 1, kAcl = 2, kSco = 3, kEvent = 4, kIso = 5 };

  static constexpr char kDirectory[] = "/data/vendor/bluetooth/";
  static constexpr char kFilePrefix[] = "btsnoop_hci_vnd-";
  static constexpr uint32_t kDefaultMaxPackets = 65535;
  static constexpr size_t kLogsKept = 10;

  static VndSnoopLogger& Get();
  VndSnoopLogger() = default;
  ~VndSnoopLogger();

  void Start();
  void Stop();
  void Capture(const std::vector<uint8_t>& packet, Direction direction, PacketType type,
               bool suppress);
  void Capture(const uint8_t* packet, size_t length, Direction direction, PacketType type,
               bool suppress);
  bool IsEnabled() const { return enabled_; }
  // The current log's path (empty before the first start).
  std::string LogPath();

  // One record: 24-byte header (lengths packet + 1, flags, no drops, the
  // btsnoop time stamp), the H4 type and the packet.
  static std::vector<uint8_t> Record(const uint8_t* packet, size_t length, Direction direction,
                                     PacketType type, uint64_t unix_time_us);

 private:
  void OpenNextSnoopLogFile();
  std::string GetLogNameWithTimeStamp();
  void CloseFile();

  int fd_ = -1;
  // Read without the mutex at the start of a capture.
  std::atomic<bool> enabled_{false};
  std::string log_path_;
  uint32_t max_packets_ = kDefaultMaxPackets;
  uint32_t packet_count_ = 0;
  std::recursive_mutex mutex_;
};

// Removes a log and its ".last" predecessor.
void delete_btsnoop_files(const std::string& path);

}  // namespace android::hardware::bluetooth::V1_1::btlinux

namespace android::hardware::bluetooth::hci {

// Whether "persist.bluetooth.btsnooplogmode" is "full".
bool IsBtSnoopLogModeOn();

}  // namespace android::hardware::bluetooth::hci
