#pragma once

// The controller's UART and lines over a Unix stream socket, between the
// host image (the MCU's side) and the controller simulator's process.
//
// Frame: kind (1 byte), length (2 bytes, little-endian), then the bytes.
//   kUartToController  MCU's transmitted bytes
//   kUartToMcu         controller's transmitted bytes
//   kMcuLines          [regulator enable, device wake, MCU RTS held] (0/1)
//   kHostWake          [level] (0/1)
//   kControl           a test's request to the simulator: [op, args...]
// The socket is "bt_controller.sock" under the simulation root.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace bt_sim::wire {

enum class Kind : uint8_t {
  kUartToController = 1,
  kUartToMcu = 2,
  kMcuLines = 3,
  kHostWake = 4,
  kControl = 5,
};

enum class ControlOp : uint8_t {
  kInjectRaw = 1,            // bytes
  kInjectQualityReport = 2,  // report id, payload
  kSleep = 3,
  kWake = 4,
  kStatus = 5,     // the simulator answers with a kControl frame [kStatus, powered, loopback,
                   // baud (4, LE), commands (4, LE), firmware launches, sleep mode]
  kAdvertise = 6,  // address (6, as on the air), RSSI (signed), AD structures
  // The companion phone on a wear-comms socket: an L2CAP peer on an LE
  // credit-based channel and the phone behind it (WearCommsPhone).
  //   handle, phone's channel id, MCU's channel id, MCU's MPS, K-frames the
  //   phone may send (2 each, LE), echo endpoint (4, LE), challenge length
  //   (1), challenge, reply length (1), reply
  // A second one on the same phone channel id replaces the phone's counts.
  kWearCommsPhone = 7,
  // [phone's channel id (2, LE)]: the simulator answers with a kControl
  // frame [kWearCommsPhoneStatus, known (0/1), then handshakes answered,
  // challenges refused, requests echoed, requests to other endpoints, other
  // messages, unreadable frames (4 each, LE)].
  kWearCommsPhoneStatus = 8,
  // The phone's GNSS offload: [phone's channel id (2, LE), its location
  // endpoint (4, LE), latitude and longitude of its fixes (1e-7 degrees, 4
  // each, LE)]. Started streams send their fixes each second of the wall
  // clock, 300 ms after the second's start, stamped with that UTC second.
  kWearCommsPhoneLocation = 9,
  // [phone's channel id (2, LE)]: the phone closes its channel (the link
  // drops) and its streams stop.
  kWearCommsPhoneClose = 10,
  // The simulator answers with a kControl frame [kCommandLog, count (2,
  // LE), then per command its length (2, LE) and its bytes (H4 type byte
  // first)]: the latest commands it got, as many as fit in one frame.
  kCommandLog = 11,
  // A digital key's presence report: [address (6, as on the air), address
  // type, report (0 unspecified, 1 absent, 2 present)], sent only while the
  // host has the peer's presence reports started.
  kReportPresence = 12,
  // A link-layer event of a peer: [address (6, as on the air), address
  // type, direction, event code, connection event counter (2, LE),
  // time-sync offset (2, LE)]. The controller toggles its time-sync line
  // and sends the time-sync event only for a peer the host registered.
  kReportLinkEvent = 13,
};

inline constexpr char kSocketName[] = "bt_controller.sock";

struct Frame {
  Kind kind;
  std::vector<uint8_t> bytes;
};

std::vector<uint8_t> Encode(Kind kind, const uint8_t* bytes, size_t size);
// Writes a whole frame; false when the socket failed.
bool WriteFrame(int fd, Kind kind, const std::vector<uint8_t>& bytes);

// Collects frames from a byte stream.
class FrameReader {
 public:
  void Append(const uint8_t* bytes, size_t size);
  std::optional<Frame> Next();

 private:
  std::vector<uint8_t> buffer_;
};

// The socket's path under the simulation root (VEK_SIM_ROOT, else "/tmp").
std::string SocketPath();

}  // namespace bt_sim::wire
