/*
 * Cuts the byte stream of a UART into HCI packets and sends packets with their type byte in front.
 * `H4Protocol::OnDataReady` does one successful read, takes a type byte and feeds what follows to
 * `HciPacketizer`, which gathers the preamble, then the payload, and calls back into
 * `OnPacketReady` to pass the packet to the callback for its type. The current type and the
 * packetizer's counters outlast a read, so a packet may be spread over several. The type must stay
 * set until its packet is complete.
 */
#include "bluetooth_hal/legacy/uart/h4_protocol.h"

#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "android/log.h"
#include "bluetooth_hal/legacy/common/debug_central.h"
#include "bluetooth_hal/legacy/common/file_utils.h"
#include "pw_sync/binary_semaphore.h"

namespace android::hardware::bluetooth::hci {
namespace {

using os::Format;
using V1_1::btlinux::debug::DebugAnchor;
using V1_1::btlinux::debug::DebugCentral;

constexpr char kTag[] = "veder.hci_h4";
constexpr auto kBackOff = std::chrono::seconds(5);

void Record(int kind, const std::string& text) {
  DebugCentral::Get().UpdateRecord(static_cast<AnchorType>(kind), text);
}

// A pause on the clock of the system (virtual in tests).
void Pause(std::chrono::milliseconds delay) {
  // Nothing releases this semaphore, so the acquire ends by timeout and the calling thread is
  // blocked for the whole delay.
  pw::sync::BinarySemaphore never_released;
  (void)never_released.try_acquire_for(delay);
}

// Bytes up to and including the length field, without the type byte: an event has a code and a
// length, hence 2.
size_t PreambleSize(uint8_t type) {
  switch (type) {
    case kHciPacketTypeCommand:
    case kHciPacketTypeScoData:
      return 3;
    case kHciPacketTypeAclData:
    case kHciPacketTypeIsoData:
      return 4;
    case kHciPacketTypeEvent:
      return 2;
    default:
      return 0;
  }
}

// Needs the complete preamble, as it reads up to index 3. Two-byte lengths have the low byte
// first: 00 01 is 256.
size_t PayloadLength(uint8_t type, const uint8_t* preamble) {
  switch (type) {
    case kHciPacketTypeCommand:
    case kHciPacketTypeScoData:
      return preamble[2];
    case kHciPacketTypeAclData:
      return preamble[2] | (preamble[3] << 8);
    case kHciPacketTypeEvent:
      return preamble[1];
    case kHciPacketTypeIsoData:
      // The upper two bits are not part of the length: FF C2 gives 0x2FF, which is 767.
      return preamble[2] | ((preamble[3] & 0x3F) << 8);
    default:
      return 0;
  }
}

}  // namespace

// Handles one stage per call, preamble in state 0 or payload in state 1, and returns the bytes it
// used. That can be fewer than `length`, so the caller loops.
size_t HciPacketizer::OnDataReady(uint8_t type, const uint8_t* buffer, size_t length) {
  if (state_ == 0) {
    const size_t preamble = PreambleSize(type);
    const size_t take = std::min(preamble - bytes_read_, length);
    std::memcpy(preamble_ + bytes_read_, buffer, take);
    bytes_read_ += take;
    if (bytes_read_ == preamble) {
      const size_t payload = PayloadLength(type, preamble_);
      packet_.assign(preamble_, preamble_ + preamble);
      packet_.resize(preamble + payload);
      // An empty payload enters this state too; its packet is delivered by the next call, even one
      // with no bytes.
      state_ = 1;
      bytes_remaining_ = payload;
      // From here on it counts payload bytes, as the offset behind the preamble.
      bytes_read_ = 0;
    }
    return take;
  }
  const size_t preamble = PreambleSize(type);
  const size_t take = std::min(bytes_remaining_, length);
  std::memcpy(packet_.data() + preamble + bytes_read_, buffer, take);
  bytes_read_ += take;
  bytes_remaining_ -= take;
  if (bytes_remaining_ == 0) {
    // Runs while `packet_` still holds this packet and before the state is reset, so the callback
    // must not feed this packetizer again.
    packet_ready_cb_();
    bytes_read_ = 0;
    state_ = 0;
  }
  return take;
}

H4Protocol::H4Protocol(int fd, H4PacketCallback event_cb, H4PacketCallback acl_cb,
                       H4PacketCallback sco_cb, H4PacketCallback iso_cb, Hooks hooks)
    : uart_fd_(fd),
      event_cb_(std::move(event_cb)),
      acl_cb_(std::move(acl_cb)),
      sco_cb_(std::move(sco_cb)),
      iso_cb_(std::move(iso_cb)),
      hci_packetizer_([this] { OnPacketReady(); }),
      hooks_(std::move(hooks)) {}

size_t H4Protocol::Send(uint8_t type, const uint8_t* data, size_t length) {
  DebugAnchor anchor(static_cast<AnchorType>(16), "H4Protocol::Send");
  // Adding the type byte would wrap the total to 0.
  if (length == std::numeric_limits<size_t>::max()) return 0;
  // Gathering two pieces puts the type in front without copying the data. `writev` only reads
  // them, which permits the cast.
  iovec pieces[2] = {{&type, 1}, {const_cast<uint8_t*>(data), length}};
  iovec* next = pieces;
  int count = 2;
  const size_t total = length + 1;
  size_t written = 0;
  while (written < total) {
    const ssize_t n = writev(uart_fd_, next, count);
    if (n < 0) {
      // Nothing was written, so the pieces still stand and the same call is repeated at once.
      if (errno == EINTR || errno == EAGAIN) continue;
      const char* error = strerror(errno);
      __android_log_print(ANDROID_LOG_ERROR, kTag, "%s error writing to UART (%s)", "Send", error);
      Record(85, Format("%s: error writing to UART (%s)", "Send", error));
      return written;
    }
    if (n == 0) {
      __android_log_print(ANDROID_LOG_ERROR, kTag,
                          "%s zero bytes written - something went wrong...", "Send");
      Record(85, Format("%s: zero bytes written - something went wrong...", "Send"));
      return written;
    }
    written += static_cast<size_t>(n);
    if (written == total) break;
    const std::string text = Format("%s: %d/%d bytes written - retrying remaining %d bytes", "Send",
                                    static_cast<int>(written), static_cast<int>(total),
                                    static_cast<int>(total - written));
    __android_log_print(ANDROID_LOG_WARN, kTag, "%s", text.c_str());
    Record(85, text);
    // Move the pieces past what was written.
    size_t skip = static_cast<size_t>(n);
    // With 3 of 11 bytes written, the one-byte type piece is dropped and the data piece moves on
    // by 2, leaving 8.
    while (skip > 0 && count > 0) {
      if (skip >= next->iov_len) {
        skip -= next->iov_len;
        ++next;
        --count;
      } else {
        next->iov_base = static_cast<uint8_t*>(next->iov_base) + skip;
        next->iov_len -= skip;
        skip = 0;
      }
    }
    while (count > 0 && next->iov_len == 0) {
      ++next;
      --count;
    }
  }
  return total;
}

void H4Protocol::OnDataReady(int fd) {
  buffer_.resize(kReadSize);
  ssize_t n;
  do {
    n = read(fd, buffer_.data(), buffer_.size());
  } while (n < 0 && errno == EINTR);
  if (n == 0) {
    __android_log_print(ANDROID_LOG_ERROR, kTag, "%s: Unexpected EOF reading the packet type!",
                        "OnDataReady");
    Record(86, Format("%s: Unexpected EOF reading the packet type!", "OnDataReady"));
    // A descriptor at end of file stays readable, so without this pause the watcher would call
    // again immediately and flood the log.
    Pause(kBackOff);
    return;
  }
  if (n < 0) {
    const char* error = strerror(errno);
    if (errno == EAGAIN || errno == EWOULDBLOCK) return;
    // A missing hook counts as not initialised. Once initialised, a failed read ends the process
    // instead.
    if (!hooks_.is_initialized || !hooks_.is_initialized()) {
      __android_log_print(ANDROID_LOG_ERROR, kTag, "%s: read failed (%s), not ready to read!",
                          "OnDataReady", error);
      Record(86, Format("%s: read failed (%s), not reay to read!", "OnDataReady", error));
      Pause(kBackOff);
      return;
    }
    __android_log_print(ANDROID_LOG_FATAL, kTag, "%s: Read packet type error: %s", "OnDataReady",
                        error);
    std::abort();
  }
  const uint8_t* bytes = buffer_.data();
  size_t left = static_cast<size_t>(n);
  while (left > 0) {
    if (hci_packet_type_ == kHciPacketTypeUnknown) {
      const uint8_t type = bytes[0];
      // Type 1, the command, lies below this range: commands go to the controller and do not come
      // from it.
      if (type >= kHciPacketTypeAclData && type <= kHciPacketTypeIsoData) {
        hci_packet_type_ = type;
        ++bytes;
        --left;
        continue;
      }
      __android_log_print(ANDROID_LOG_ERROR, kTag, "%s: Unimplemented Packet Type: %d detected!",
                          "OnDataReady", type);
      uint8_t shown[7] = {};
      // Copies no more than is left; a short packet shows zeros in the remaining places.
      std::memcpy(shown, bytes, std::min<size_t>(left, sizeof(shown)));
      const std::string text = Format(
          "Host Received Unimplemented Packet Type: %d, bytes_read: %zd, packet: %02x, %02x, "
          "%02x, %02x, %02x, %02x, %02x",
          type, static_cast<ssize_t>(left), shown[0], shown[1], shown[2], shown[3], shown[4],
          shown[5], shown[6]);
      if (hooks_.catch_exception) hooks_.catch_exception(kUnimplementedPacketType, text);
      // Drops the rest of this read. The type stays unknown, so the next read starts with a type
      // byte again.
      return;
    }
    // Can use 0 bytes: after the event 13 00 with more data behind it, this call delivers the
    // packet and clears the type, so the loop still advances.
    const size_t used = hci_packetizer_.OnDataReady(hci_packet_type_, bytes, left);
    bytes += used;
    left -= used;
  }
  // A packet with an empty payload whose preamble ended the read.
  if (hci_packet_type_ != kHciPacketTypeUnknown) {
    // In the middle of a packet this takes nothing and changes nothing.
    hci_packetizer_.OnDataReady(hci_packet_type_, bytes, 0);
  }
}

void H4Protocol::OnPacketReady() {
  // Refers to the packetizer's buffer, so a callback that keeps the packet has to copy it.
  const std::vector<uint8_t>& packet = hci_packetizer_.GetPacket();
  switch (hci_packet_type_) {
    case kHciPacketTypeAclData:
      if (acl_cb_) acl_cb_(packet);
      break;
    case kHciPacketTypeScoData:
      if (sco_cb_) sco_cb_(packet);
      break;
    case kHciPacketTypeEvent:
      if (event_cb_) event_cb_(packet);
      break;
    case kHciPacketTypeIsoData:
      if (iso_cb_) iso_cb_(packet);
      break;
    default:
      __android_log_print(ANDROID_LOG_FATAL, kTag, "%s: Unimplemented packet type %d",
                          "OnPacketReady", hci_packet_type_);
      std::abort();
  }
  // Cleared after the switch that depends on it; the next byte of the stream is then read as a
  // type.
  hci_packet_type_ = kHciPacketTypeUnknown;
}

}  // namespace android::hardware::bluetooth::hci
