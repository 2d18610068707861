#pragma once

// The Thread dispatcher: the daemon's server thread watches the Thread
// host's socket (SocketProcessor) and hands every frame of the host to the
// packet callback as a type-0x70 HAL packet; packets of type 0x70 from the
// controller go to the host as their payload.
//
// Thread HAL packet: 0x70, two reserved bytes (0 when sent), the payload
// length (16-bit little-endian), the payload.
//
// The host's frame 80 01 04 asks for a hardware reset: the process ends at
// once (SIGKILL). Only a peer whose socket credentials name root or the
// Thread host's uid ("ro.vendor.bluetooth.thread_dispatcher.host_uid",
// unset: root only) may ask for it; the request of any other peer is
// refused and not forwarded.

#include <sys/select.h>
#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "bluetooth_hal/hci/hal_packet.h"
#include "bluetooth_hal/thread/socket_processor.h"

namespace bluetooth_hal::thread {

inline constexpr char kThreadSocketPath[] = "/data/vendor/bluetooth/thread_dispatcher_socket";
inline constexpr char kSocketModeProperty[] = "persist.bluetooth.thread_dispatcher.socket_mode";
inline constexpr char kThreadHostUidProperty[] = "ro.vendor.bluetooth.thread_dispatcher.host_uid";
inline constexpr uint8_t kThreadPacketType = 0x70;
inline constexpr size_t kThreadHeaderSize = 5;
inline constexpr int kInvalidFileDescriptor = -1;
inline constexpr size_t kInotifyReadSize = 272;

using HalPacketCallback = std::function<void(const hci::HalPacket&)>;

class ThreadDaemon {
 public:
  explicit ThreadDaemon(std::optional<HalPacketCallback> callback);
  ~ThreadDaemon();
  ThreadDaemon(const ThreadDaemon&) = delete;
  ThreadDaemon& operator=(const ThreadDaemon&) = delete;

  bool Start();
  // Whether the daemon was running.
  bool Stop();
  bool IsDaemonRunning() const { return running_.load(); }

  // Controller to Thread host (router thread).
  void SendUplink(const hci::HalPacket& packet);
  // Thread host to controller (server thread, the processor's callback).
  void SendDownlink(const std::vector<uint8_t>& frame);

  static std::vector<uint8_t> ExtractFromHalPacket(const hci::HalPacket& packet);
  static hci::HalPacket ConstructToHalPacket(const std::vector<uint8_t>& frame);

 private:
  void ConfigureSocketProcessor();
  bool StartDaemon();
  void StopDaemon();
  bool NotifyDaemonToStop();
  void DaemonRoutine();
  void MonitorSocket();
  int PrepareFdsForMonitor(fd_set* set);
  bool AcceptClient();
  bool ResetAllowed() const;

  std::atomic<bool> running_{false};
  std::atomic<bool> client_connected_{false};
  std::atomic<bool> restart_{false};
  std::thread server_thread_;
  int notification_listen_fd_ = kInvalidFileDescriptor;
  int notification_write_fd_ = kInvalidFileDescriptor;
  std::mutex mutex_;
  SocketProcessor* processor_ = nullptr;
  std::optional<HalPacketCallback> hal_packet_cb_;
  // The connected client's uid from its socket credentials (-1: unknown).
  std::atomic<int64_t> client_uid_{-1};
};

}  // namespace bluetooth_hal::thread
