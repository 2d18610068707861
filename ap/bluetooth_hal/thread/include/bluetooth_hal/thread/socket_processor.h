#pragma once

// The Thread host's side of the Thread dispatcher: a Unix-domain server
// socket at one path, at most one client connection and a watch on the
// socket file's directory. In stream mode (1) a frame is 0x40, its length
// as 16-bit little-endian and its payload; in sequenced-packet mode (5) a
// message is a frame of at most 8192 bytes, and a longer one is dropped
// with an error line, never delivered cut. Every frame from the client
// reaches the packet callback unchanged. The daemon that owns the
// processor guards Send, SetClientSocket and CloseClient with its own
// lock.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bluetooth_hal/hci/hal_packet.h"

namespace bluetooth_hal::thread {

enum class SocketMode : int {
  kStream = 1,
  kSequencedPacket = 5,
};

enum class SocketDirection : int {
  kSend = 0,
  kReceive = 1,
};

using PacketCallback = std::function<void(const hci::HalPacket&)>;

inline constexpr char kSocketFileDirectory[] = "/data/vendor/bluetooth";
inline constexpr size_t kMaxPacketSize = 8192;
inline constexpr uint8_t kStreamHeader = 0x40;

class SocketProcessor {
 public:
  virtual ~SocketProcessor() = default;
  virtual bool Send(const std::vector<uint8_t>& frame) = 0;
  virtual bool Recv() = 0;
  virtual bool OpenServer() = 0;
  virtual void CloseServer() = 0;
  virtual void CloseClient() = 0;
  virtual int AcceptClient() = 0;
  virtual void SetServerSocket(int fd) = 0;
  virtual void SetClientSocket(int fd) = 0;
  virtual void SetSocketMode(SocketMode mode) = 0;
  virtual int GetServerSocket() const = 0;
  virtual int GetClientSocket() const = 0;
  virtual bool IsSocketFileExisted() = 0;
  virtual int OpenSocketFileMonitor() = 0;
  virtual void CloseSocketFileMonitor() = 0;
  virtual int GetSocketFileMonitor() const = 0;

  // Makes the process-wide processor unless one exists; the callback must
  // be present.
  static void Initialize(std::string_view path, std::optional<PacketCallback> callback);
  static void Cleanup();
  // The processor made by Initialize (fatal when there is none).
  static SocketProcessor& GetProcessor();
};

class SocketProcessorImpl : public SocketProcessor {
 public:
  SocketProcessorImpl(std::string_view path, PacketCallback callback);
  ~SocketProcessorImpl() override;

  bool Send(const std::vector<uint8_t>& frame) override;
  bool Recv() override;
  bool OpenServer() override;
  void CloseServer() override;
  void CloseClient() override;
  int AcceptClient() override;
  void SetServerSocket(int fd) override { server_fd_ = fd; }
  void SetClientSocket(int fd) override { client_fd_ = fd; }
  void SetSocketMode(SocketMode mode) override;
  int GetServerSocket() const override { return server_fd_; }
  int GetClientSocket() const override { return client_fd_; }
  bool IsSocketFileExisted() override;
  int OpenSocketFileMonitor() override;
  void CloseSocketFileMonitor() override;
  int GetSocketFileMonitor() const override { return monitor_fd_; }

  SocketMode GetSocketMode() const { return mode_; }
  const std::string& GetPath() const { return path_; }

 private:
  enum class ReadState : int { kHeader = 0, kLength = 1, kPayload = 2 };

  bool CreateSocket();
  bool BindSocket();
  bool ListenForClients();
  bool SendAll(const uint8_t* data, size_t length);
  bool RecvPacket();
  bool RecvStream();
  bool RecvStreamWithFixLength(size_t length);
  void ResetStream();
  void PrintSocketErr(ssize_t result, SocketDirection direction);

  ReadState read_state_ = ReadState::kHeader;
  SocketMode mode_ = SocketMode::kSequencedPacket;
  uint16_t expected_length_ = 0;
  std::vector<uint8_t> receive_buffer_;
  std::vector<uint8_t> fixed_buffer_;
  int server_fd_ = -1;
  int client_fd_ = -1;
  int monitor_fd_ = -1;
  std::string path_;
  PacketCallback callback_;
};

}  // namespace bluetooth_hal::thread
