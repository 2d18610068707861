#pragma once

// HCI packets on the controller's UART, each behind its H4 type byte
// (1 command, 2 ACL, 3 SCO, 4 event, 5 ISO). A write is one gather write of
// the type byte and the caller's bytes, completed across partial writes.
// Reads take up to 64 KiB at a time and `HciPacketizer` cuts them into
// packets, handed on without the type byte to the callback of their type.
// A type the controller may not send (0, 1 or above 5) is a transport
// exception (code 131); an end of file, or a read error before the HAL is
// initialised, backs off 5 s.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace android::hardware::bluetooth::hci {

using H4PacketCallback = std::function<void(const std::vector<uint8_t>&)>;

enum HciPacketType : uint8_t {
  kHciPacketTypeUnknown = 0,
  kHciPacketTypeCommand = 1,
  kHciPacketTypeAclData = 2,
  kHciPacketTypeScoData = 3,
  kHciPacketTypeEvent = 4,
  kHciPacketTypeIsoData = 5,
};

class HciPacketizer {
 public:
  explicit HciPacketizer(std::function<void()> packet_ready_cb)
      : packet_ready_cb_(std::move(packet_ready_cb)) {}
  // Bytes of `buffer` consumed for a packet of `type` (2 to 5).
  size_t OnDataReady(uint8_t type, const uint8_t* buffer, size_t length);
  const std::vector<uint8_t>& GetPacket() const { return packet_; }

 private:
  static constexpr size_t kMaxPreamble = 4;
  int state_ = 0;  // 0 preamble, 1 payload
  uint8_t preamble_[kMaxPreamble] = {};
  std::vector<uint8_t> packet_;
  size_t bytes_remaining_ = 0;
  size_t bytes_read_ = 0;
  std::function<void()> packet_ready_cb_;
};

class H4Protocol {
 public:
  // What the HCI shim lends: whether the HAL is initialised, and its
  // transport exception (which tears this object down).
  struct Hooks {
    std::function<bool()> is_initialized;
    std::function<void(uint8_t code, const std::string& text)> catch_exception;
  };
  static constexpr size_t kReadSize = 65536;
  static constexpr uint8_t kUnimplementedPacketType = 131;

  H4Protocol(int fd, H4PacketCallback event_cb, H4PacketCallback acl_cb, H4PacketCallback sco_cb,
             H4PacketCallback iso_cb, Hooks hooks = {});

  // Bytes written, the type byte included.
  size_t Send(uint8_t type, const uint8_t* data, size_t length);
  void OnDataReady(int fd);
  void OnPacketReady();

 private:
  int uart_fd_;
  H4PacketCallback event_cb_;
  H4PacketCallback acl_cb_;
  H4PacketCallback sco_cb_;
  H4PacketCallback iso_cb_;
  uint8_t hci_packet_type_ = kHciPacketTypeUnknown;
  HciPacketizer hci_packetizer_;
  Hooks hooks_;
  std::vector<uint8_t> buffer_;
};

}  // namespace android::hardware::bluetooth::hci
