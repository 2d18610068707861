#pragma once

// The sensor black-box client: fetches a snapshot of the MCU's black-box
// nanoapp over the context-hub daemon's socket, reassembles each sensor's
// bytes from the fragments and prints them as the report's "Sensor Black
// Box" section.
//
// Everything after the connection runs on the context-hub library's receive
// thread: nanoapp list, sensor count, snapshot, then one fragment at a time.
// The dump thread only waits (bounded) and prints. The library holds its
// callbacks strongly, so the owner ends the conversation with Disconnect()
// once it is done with the client.

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "chre_host/host_protocol_host.h"
#include "chre_host/socket_client.h"
#include "pw_chrono_stl/time_source.h"
#include "vek/shared/nanoapp_ids.h"

namespace vek::dumpstate {

inline constexpr uint64_t kBlackBoxNanoappId = vek::nanoapp_ids::kBlackBox;
// The host endpoint this client sends from.
inline constexpr uint16_t kBlackBoxHostEndpoint = 0x9023;
inline constexpr uint16_t kBroadcastHostEndpoint = 0xFFFF;
// The largest buffer a fragment may announce for one sensor (the nanoapp's
// largest ring is 48,000 bytes); a larger one is refused, not allocated.
inline constexpr uint32_t kMaxBlackBoxBufferBytes = 1024 * 1024;

// Message types of the black-box nanoapp.
enum BlackBoxMessageType : uint32_t {
  kSnapshotRequest = 1,
  kSnapshotReply = 2,
  kGetFragmentRequest = 3,
  kGetFragmentReply = 4,
  kFragmentData = 5,
  kSensorCountRequest = 6,
  kSensorCountReply = 7,
};

// One sensor's bytes, filled in any order, each byte once.
class SensorBlackBoxBuffer {
 public:
  SensorBlackBoxBuffer(uint8_t sensor_type, uint32_t total_bytes);
  // False (nothing changed) when the byte at `index` was received already;
  // the caller guarantees index < size().
  bool AddByte(uint32_t index, char byte);
  bool Done() const { return received_ == data_.size(); }
  const char* Buffer() const { return data_.data(); }
  uint32_t size() const { return static_cast<uint32_t>(data_.size()); }
  uint8_t sensor_type() const { return sensor_type_; }

 private:
  uint8_t sensor_type_;
  std::vector<char> data_;
  std::vector<bool> received_flags_;
  uint32_t received_ = 0;
};

class SensorBlackBoxClient : public ::android::chre::SocketClient::ICallbacks,
                             public ::android::chre::IChreMessageHandlers,
                             public std::enable_shared_from_this<SensorBlackBoxClient> {
 public:
  // A client that was not connected (see start()).
  explicit SensorBlackBoxClient(uint64_t nanoapp_id);
  ~SensorBlackBoxClient() override;

  // A new client whose background connection to the daemon's socket
  // `socket_name` was started; null when the library refused it.
  static std::shared_ptr<SensorBlackBoxClient> start(uint64_t nanoapp_id, const char* socket_name);

  // Waits at most `timeout_s` seconds for the snapshot to be complete (or
  // the fetch stopped), then writes the section into `fd`.
  void PrintToFd(int fd, int timeout_s);
  bool Done() const;
  // Ends the connection and its receive thread; the library lets go of the
  // client. Not from the receive thread.
  void Disconnect();

  static const char* GetSensorName(uint8_t sensor_type);
  // Bytes of one record of the sensor, 0 for an unsupported type.
  static size_t RecordSize(uint8_t sensor_type);

  // The library's callbacks (receive thread).
  void onMessageReceived(const void* data, size_t length) override;
  void onConnected() override;
  void handleNanoappMessage(const ::chre::fbs::NanoappMessageT& message) override;
  void handleNanoappListResponse(const ::chre::fbs::NanoappListResponseT& response) override;

 private:
  bool SendBlackBoxMessage(uint32_t message_type, const void* payload, uint32_t size);
  void handleSensorCountReply(const ::chre::fbs::NanoappMessageT& message);
  void handleSnapshotReply(const ::chre::fbs::NanoappMessageT& message);
  void handleFragmentData(const ::chre::fbs::NanoappMessageT& message);
  void RequestNextFragmentLocked();
  bool DoneLocked() const;
  void StopLocked();

  ::android::chre::SocketClient socket_client_;
  const uint64_t nanoapp_id_;
  uint32_t sensor_count_ = 0;
  uint32_t fragment_count_ = 0;
  uint32_t next_fragment_ = 0;
  uint8_t cookie_ = 0;
  mutable std::mutex mutex_;
  std::unordered_map<uint8_t, SensorBlackBoxBuffer> buffers_;
  std::unordered_map<uint8_t, uint64_t> timestamps_;
  bool stopped_ = false;
  pw::chrono::stl::ConditionVariable completion_;
};

}  // namespace vek::dumpstate
