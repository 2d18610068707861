/*
 * Writes a firmware image to the MCU over a UART, speaking the Ambiq bootloader's wired update
 * protocol. BlobArray cuts the image into blobs with their own headers, and WiredUpdateProtocol
 * sends them through a UartStream. Every command goes through SendCommandAndWaitForResponse, which
 * sends a CRC and the command, reads a CRC and the answer, and has CheckResponse verify them.
 * EstablishConnection must come first, because it sets connected_, which the image, reset and
 * abort steps require, and learns which bootloader answers. A successful reset or abort ends the
 * connection.
 */
#include "mcu_supervisord/boot/apollo_wired_update.h"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <cinttypes>
#include <cstring>

#include "mcu_supervisord/base/log.h"
#include "mcu_supervisord/base/mcu_lines.h"
#include "pathroot/pathroot.h"
#include "pw_chrono_stl/time_source.h"

namespace mcu_supervisord::apollo_wired_update {
namespace {

using namespace std::chrono_literals;

constexpr uint32_t kHeaderWord0 = 0x04000000;
// The low 22 bits of header word 0 carry the blob's length; the bits above keep their preset
// value.
constexpr uint32_t kLengthMask = 0x003FFFFF;

// Reads little-endian: bytes 78 56 34 12 give 0x12345678. The caller must make sure that four
// bytes exist at offset, as nothing is checked here.
uint32_t ReadWord(pw::span<const std::byte> bytes, size_t offset) {
  return static_cast<uint32_t>(bytes[offset]) | (static_cast<uint32_t>(bytes[offset + 1]) << 8) |
         (static_cast<uint32_t>(bytes[offset + 2]) << 16) |
         (static_cast<uint32_t>(bytes[offset + 3]) << 24);
}
uint16_t ReadHalf(pw::span<const std::byte> bytes, size_t offset) {
  return static_cast<uint16_t>(static_cast<uint32_t>(bytes[offset]) |
                               (static_cast<uint32_t>(bytes[offset + 1]) << 8));
}
// Lowest byte first, the order ReadWord expects.
void AppendWord(std::vector<std::byte>& out, uint32_t word) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::byte>(word >> (8 * i)));
}
void AppendHalf(std::vector<std::byte>& out, uint16_t half) {
  out.push_back(static_cast<std::byte>(half));
  out.push_back(static_cast<std::byte>(half >> 8));
}

// Moments of one exchange in milliseconds since the start time; -1: not yet.
struct Timeline {
  // Atomic because the exchange stores these values while the watchdog's callback may read them
  // from its own thread.
  std::atomic<int64_t> crc_sent{-1};
  std::atomic<int64_t> command_sent{-1};
  std::atomic<int64_t> response_crc{-1};
  std::atomic<int64_t> response{-1};
};

// with_time is used as a format string and must hold exactly one %lli for the milliseconds.
void LogMoment(const char* with_time, const char* without, int64_t ms) {
  if (ms >= 0) {
    SUP_LOG(ERROR, with_time, static_cast<long long>(ms));
  } else {
    SUP_LOG(ERROR, "%s", without);
  }
}

}  // namespace

// Passing an earlier result as crc continues that checksum, so data held in two buffers can be
// summed as if it were joined. Serialize depends on this.
uint32_t Crc32(pw::span<const std::byte> bytes, uint32_t crc) {
  return static_cast<uint32_t>(
      crc32(crc, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(bytes.size())));
}

const char* MessageTypeName(uint32_t type) {
  switch (type) {
    case kMessageHello:
      return "MessageHello";
    case kMessageStatus:
      return "MessageStatus";
    case kMessageOtaDesc:
      return "MessageOTADesc";
    case kMessageUpdate:
      return "MessageUpdate";
    case kMessageAbort:
      return "MessageAbort";
    case kMessageReset:
      return "MessageReset";
    case kMessageAck:
      return "MessageACK";
    case kMessageData:
      return "MessageData";
    default:
      return "Invalid MessageType";
  }
}

// The status is the index into the table: 3 gives "STATUS_CRC", while 12 and above fall outside
// its 12 entries and give "INVALID STATUS".
const char* AckStatusName(uint32_t status) {
  static constexpr const char* kNames[] = {"STATUS_SUCCESS",
                                           "STATUS_FAILURE",
                                           "STATUS_INVALID_INFO0",
                                           "STATUS_CRC",
                                           "STATUS_SEC",
                                           "STATUS_MSG_TOO_BIG",
                                           "STATUS_UNKNOWN_MSGTYPE",
                                           "STATUS_INVALID_ADDR",
                                           "STATUS_INVALID_OPERATION",
                                           "STATUS_INVALID_PARAM",
                                           "STATUS_SEQ",
                                           "STATUS_TOO_MUCH_DATA"};
  return status < std::size(kNames) ? kNames[status] : "INVALID STATUS";
}

// ------------------------------------------------------------------ stream

pw::Status UartStreamLinux::Open(const std::string& path) {
  // Reopening drops the earlier descriptor first, so it can't leak.
  Close();
  const int fd = vek::pathroot::Open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return pw::Status::Unavailable();
  termios attributes{};
  // If the attributes can't be read, as on a path that is no terminal, the descriptor is kept
  // without any line settings. Only a failure to apply them makes the call fail.
  if (tcgetattr(fd, &attributes) == 0) {
    cfsetispeed(&attributes, B115200);
    cfsetospeed(&attributes, B115200);
    // Raw mode stops the terminal layer from changing or interpreting bytes, which would corrupt
    // the binary messages. Hardware flow control is turned off too.
    cfmakeraw(&attributes);
    attributes.c_cflag &= ~static_cast<tcflag_t>(CRTSCTS);
    attributes.c_cflag |= CLOCAL | CREAD;
    // With these two values a read blocks without a time limit until at least one byte has
    // arrived, and may then return fewer bytes than asked for.
    attributes.c_cc[VMIN] = 1;
    attributes.c_cc[VTIME] = 0;
    if (tcsetattr(fd, TCSANOW, &attributes) != 0) {
      // fd_ has not taken over the descriptor yet, so Close would not reach it.
      close(fd);
      return pw::Status::Internal();
    }
  }
  fd_ = fd;
  return pw::OkStatus();
}

void UartStreamLinux::Close() {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
}

// Loops because write may accept only part of the bytes. On failure some of them may already have
// gone out.
pw::Status UartStreamLinux::Write(pw::span<const std::byte> bytes) {
  if (fd_ < 0) return pw::Status::FailedPrecondition();
  size_t written = 0;
  while (written < bytes.size()) {
    const ssize_t n = write(fd_, bytes.data() + written, bytes.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return pw::Status::Unknown();
    written += static_cast<size_t>(n);
  }
  return pw::OkStatus();
}

// Does a single successful read and passes on its count, which may be less than the buffer holds.
// An interrupted read is repeated, and end of file is reported as OutOfRange rather than as a
// count of 0.
pw::Result<size_t> UartStreamLinux::Read(pw::span<std::byte> buffer) {
  if (fd_ < 0) return pw::Status::FailedPrecondition();
  while (true) {
    const ssize_t n = read(fd_, buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return pw::Status::Unknown();
    if (n == 0) return pw::Status::OutOfRange();
    return static_cast<size_t>(n);
  }
}

// The opener returns null when the path can't be opened or set up, so its caller has to check the
// pointer.
UartOpener LinuxUartOpener() {
  return [](const std::string& path) -> std::unique_ptr<UartStream> {
    auto stream = std::make_unique<UartStreamLinux>();
    if (!stream->Open(path).ok()) return nullptr;
    return stream;
  };
}

// ------------------------------------------------------------------- blobs

WiredUpdateBlob::WiredUpdateBlob(pw::span<const std::byte> data, uint32_t load_address)
    : header_{kHeaderWord0, 0, 0, 0, 0xCD, load_address, 0x12344321, 0},
      data_(data.begin(), data.end()) {}

// The zeros become part of the data, so a later Serialize includes them in both the length and the
// CRC.
void WiredUpdateBlob::AddPadding(uint8_t count) { data_.insert(data_.end(), count, std::byte{0}); }

// Builds header plus data with the length and CRC filled in. It works on a copy of the header, so
// calling it again gives the same bytes.
std::vector<std::byte> WiredUpdateBlob::Serialize() const {
  std::array<uint32_t, 8> header = header_;
  // The length counts the 32 header bytes as well: 100 data bytes give 132, or 0x84, and the word
  // becomes 0x04000084.
  header[0] =
      (header[0] & ~kLengthMask) | ((32 + static_cast<uint32_t>(data_.size())) & kLengthMask);
  std::vector<std::byte> out;
  out.reserve(32 + data_.size());
  for (uint32_t word : header) AppendWord(out, word);
  out.insert(out.end(), data_.begin(), data_.end());
  // The CRC leaves out the first 8 bytes, the length word and the CRC's own slot. It covers header
  // bytes 8 to 31 and continues over the data.
  uint32_t crc = Crc32(pw::span<const std::byte>(out).subspan(8, 24));
  crc = Crc32(data_, crc);
  // Bytes 4 to 7 were written as 0 with the header and now receive the CRC, lowest byte first.
  for (int i = 0; i < 4; ++i) out[4 + i] = static_cast<std::byte>(crc >> (8 * i));
  return out;
}

// Splits the image into blobs that each load at their own offset. With 10 image bytes and a
// maximum of 6, the blob size becomes 8: the first blob holds 8 bytes at load_address, the second
// holds 2 at load_address + 8 and gets 2 bytes of padding.
BlobArray::BlobArray(pw::span<const std::byte> image, uint32_t load_address,
                     uint32_t max_blob_size) {
  // Rounds up to a multiple of 4, so a blob can be up to 3 bytes larger than max_blob_size.
  const size_t blob = (static_cast<size_t>(max_blob_size) + 3) / 4 * 4;
  // A blob size of 0 would keep the loop below from advancing. The array stays empty, which
  // SendFirmwareImage rejects.
  if (blob == 0) return;
  for (size_t offset = 0; offset < image.size(); offset += blob) {
    const size_t size = std::min(blob, image.size() - offset);
    blobs_.emplace_back(image.subspan(offset, size), load_address + static_cast<uint32_t>(offset));
  }
  // Every blob but the last holds a multiple of 4 bytes; the last is padded
  // up to the next multiple of 4.
  if (!blobs_.empty()) blobs_.back().AddPadding(static_cast<uint8_t>((4 - image.size() % 4) % 4));
}

// ---------------------------------------------------------------- protocol

WiredUpdateProtocol::WiredUpdateProtocol(UartStream& stream,
                                         pw::chrono::SystemClock::time_point start_time)
    : stream_(stream), start_time_(start_time) {}

// Lays out a message as type, length, words and then raw bytes. The CRC is not part of the result;
// the sender computes it and sends it ahead.
std::vector<std::byte> WiredUpdateProtocol::Command(uint16_t type, pw::span<const uint32_t> words,
                                                    pw::span<const std::byte> bytes) {
  std::vector<std::byte> out;
  AppendHalf(out, type);
  // The length counts 4 bytes for type and length, the payload, and 4 for the CRC sent separately.
  // A command with three words has length 4 + 12 + 4 = 20, while the vector returned holds 16
  // bytes.
  AppendHalf(out, static_cast<uint16_t>(4 + 4 * words.size() + bytes.size() + 4));
  for (uint32_t word : words) AppendWord(out, word);
  out.insert(out.end(), bytes.begin(), bytes.end());
  return out;
}

void WiredUpdateProtocol::LogUnexpectedResponse(pw::span<const std::byte> bytes) {
  std::string text;
  char hex[4];
  for (std::byte b : bytes) {
    snprintf(hex, sizeof(hex), "%02x ", static_cast<unsigned>(b));
    text += hex;
  }
  SUP_LOG(ERROR, "| | | - Response data: %s", text.c_str());
}

// Runs one exchange: CRC, command, pause, answer CRC, answer. response_capacity is the most answer
// bytes that are read; the checks on what came back are left to CheckResponse. Failed writes and
// reads return the stream's status at once.
pw::Result<std::vector<std::byte>> WiredUpdateProtocol::SendCommandAndWaitForResponse(
    const std::vector<std::byte>& command, size_t response_capacity) {
  const uint16_t command_type = ReadHalf(command, 0);
  // Shared with the watchdog's callback, which holds its own reference and so never depends on
  // this function's stack.
  auto timeline = std::make_shared<Timeline>();
  const auto start = start_time_;
  // Measured from the protocol object's start time, not from this exchange, so the logged moments
  // of successive exchanges lie on one time line.
  auto since_start = [start] {
    return static_cast<int64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                    pw::chrono::SystemClock::now() - start)
                                    .count());
  };
  // A read may block for as long as the bootloader stays silent, and this timer is what ends such
  // a wait. On expiry it logs how far the exchange got and then stops the daemon with a fatal log.
  Watchdog watchdog(kExchangeTimeoutMs, [timeline, command_type] {
    SUP_LOG(ERROR, "| | | - Command-response exchange not working as expected:");
    LogMoment("          * Command CRC sent: %lli ms", "          * Command CRC sent: No",
              timeline->crc_sent);
    const int64_t sent = timeline->command_sent;
    if (sent >= 0) {
      SUP_LOG(ERROR, "          * Command sent (%s): %lli ms", MessageTypeName(command_type),
              static_cast<long long>(sent));
    } else {
      SUP_LOG(ERROR, "          * Command sent (%s): No", MessageTypeName(command_type));
    }
    LogMoment("          * Response CRC received: %lli ms", "          * Response CRC received: No",
              timeline->response_crc);
    LogMoment("          * Response received: %lli ms", "          * Response received: No",
              timeline->response);
    SUP_FATAL(
        "Crash: SBR/SBL command-response exchange watchdog timer expired, restarting "
        "mcu_supervisord");
  });
  // The countdown starts only with the first pet. It isn't petted again, so the timeout covers the
  // whole exchange.
  watchdog.Pet();

  std::array<std::byte, 4> crc_bytes;
  const uint32_t command_crc = Crc32(command);
  for (int i = 0; i < 4; ++i) crc_bytes[i] = static_cast<std::byte>(command_crc >> (8 * i));
  // The CRC goes out before the command it covers, and the answer is read back in the same order.
  if (pw::Status s = stream_.Write(crc_bytes); !s.ok()) return s;
  timeline->crc_sent = since_start();
  if (pw::Status s = stream_.Write(command); !s.ok()) return s;
  timeline->command_sent = since_start();

  // Gives the answer time to arrive, since a read can return with only the bytes received so far
  // and each part is taken from a single read.
  pw::chrono::stl::SleepFor(20ms);

  std::array<std::byte, 4> received_crc_bytes{};
  pw::Result<size_t> got = stream_.Read(received_crc_bytes);
  if (!got.ok()) return got.status();
  timeline->response_crc = since_start();
  // Without a full CRC there is no second read. CheckResponse gets the partial bytes, logs them
  // and returns DataLoss.
  if (*got < 4) {
    return CheckResponse(command_type, pw::span<const std::byte>(received_crc_bytes.data(), *got),
                         {});
  }
  std::vector<std::byte> answer(response_capacity);
  got = stream_.Read(answer);
  if (!got.ok()) return got.status();
  timeline->response = since_start();
  // Cuts the buffer to the bytes received, because the length and CRC checks both work on the
  // vector's size.
  answer.resize(*got);
  return CheckResponse(command_type, received_crc_bytes, std::move(answer));
}

// Checks run from the outside in: sizes, length field, CRC, then message type. Each stage relies
// on the one before, as the header fields can only be read once 8 bytes are known to be there.
// Size errors give DataLoss, a wrong CRC Unauthenticated and a wrong type Internal.
pw::Result<std::vector<std::byte>> WiredUpdateProtocol::CheckResponse(
    uint16_t command_type, pw::span<const std::byte> received_crc_bytes,
    std::vector<std::byte> answer) {
  if (received_crc_bytes.size() < 4) {
    SUP_LOG(ERROR, "| | | - Response message has invalid CRC size %zu", received_crc_bytes.size());
    LogUnexpectedResponse(received_crc_bytes);
    return pw::Status::DataLoss();
  }
  if (answer.size() < 8) {
    SUP_LOG(ERROR, "| | | - Response message does not contain the full header");
    LogUnexpectedResponse(answer);
    return pw::Status::DataLoss();
  }
  const bool abort_or_reset = command_type == kMessageAbort || command_type == kMessageReset;
  const bool is_ack = ReadHalf(answer, 0) == kMessageAck;
  const uint16_t length = ReadHalf(answer, 2);
  // The length field also counts the 4 CRC bytes, so a complete answer satisfies length == size +
  // 4 and one lacking a byte satisfies size + 5. An ACK with length 20 that arrives with 15 bytes
  // gets a zero appended and then passes the length check with 16.
  if (abort_or_reset && is_ack && length == answer.size() + 5) {
    SUP_LOG(WARN, "| | | - Missing byte at the end of the response packet - adding it");
    answer.push_back(std::byte{0});
  }
  if (length != answer.size() + 4) {
    SUP_LOG(ERROR, "| | | - Response message invalid size %u != %zu", static_cast<unsigned>(length),
            answer.size() + 4);
    LogUnexpectedResponse(answer);
    return pw::Status::DataLoss();
  }
  // This tolerance applies only to the ACK of an abort or reset. The mended bytes must still match
  // the received CRC below, so the change can't hide any other damage.
  if (abort_or_reset && is_ack && answer.back() != std::byte{0}) {
    SUP_LOG(WARN, "| | | - Wrong byte at the end of the response packet - changing it to 0x00");
    answer.back() = std::byte{0};
  }
  const uint32_t received_crc = ReadWord(received_crc_bytes, 0);
  const uint32_t computed_crc = Crc32(answer);
  if (received_crc != computed_crc) {
    SUP_LOG(ERROR, "| | | - Response message has a CRC mismatch (received vs. computed) %u != %u",
            static_cast<unsigned>(received_crc), static_cast<unsigned>(computed_crc));
    LogUnexpectedResponse(answer);
    return pw::Status::Unauthenticated();
  }
  // Hello is answered with a status message, every other command with an ACK.
  const uint16_t expected = command_type == kMessageHello ? kMessageStatus : kMessageAck;
  if (ReadHalf(answer, 0) != expected) {
    SUP_LOG(ERROR, "| | | - Unexpected message type received %u",
            static_cast<unsigned>(ReadHalf(answer, 0)));
    LogUnexpectedResponse(answer);
    return pw::Status::Internal();
  }
  return answer;
}

// For commands answered by an ACK; returns its four words once the answer has passed both
// CheckResponse and CheckAck.
pw::Result<std::array<uint32_t, 4>> WiredUpdateProtocol::SendCommandWaitAck(
    const std::vector<std::byte>& command) {
  pw::Result<std::vector<std::byte>> answer = SendCommandAndWaitForResponse(command, kAckBytes);
  if (!answer.ok()) {
    SUP_LOG(ERROR, "| | - Got an invalid response %s", answer.status().str());
    return answer.status();
  }
  return CheckAck(command, *answer);
}

pw::Result<std::array<uint32_t, 4>> WiredUpdateProtocol::CheckAck(
    const std::vector<std::byte>& command, const std::vector<std::byte>& answer) {
  if (answer.size() < kAckBytes) {
    // A checked ACK shorter than its fields (its length said so).
    SUP_LOG(ERROR, "| | - Got an invalid response %s", pw::Status::DataLoss().str());
    return pw::Status::DataLoss();
  }
  // Word 0 packs type and length, word 1 names the command being answered, word 2 is the error
  // code and word 3 the sequence number.
  const std::array<uint32_t, 4> ack = {ReadWord(answer, 0), ReadWord(answer, 4),
                                       ReadWord(answer, 8), ReadWord(answer, 12)};
  const uint16_t command_type = ReadHalf(command, 0);
  // An ACK for a different command means that the two sides are out of step, so its error code is
  // not looked at.
  if ((ack[1] & 0xFFFF) != command_type) {
    SUP_LOG(ERROR, "| | - Got unexpected src message! Expected: %u Got: %u (%s)",
            static_cast<unsigned>(command_type), static_cast<unsigned>(ack[1]),
            MessageTypeName(ack[1]));
    return pw::Status::OutOfRange();
  }
  // A well-formed ACK can still refuse the command. The CRC and size of the command are logged
  // along with the error, to compare with what the bootloader received.
  if (ack[2] != 0) {
    SUP_LOG(ERROR, "| | - Received NACK:");
    SUP_LOG(ERROR, "| | | - message_type = %u (%s)", static_cast<unsigned>(ack[0] & 0xFFFF),
            MessageTypeName(ack[0] & 0xFFFF));
    SUP_LOG(ERROR, "| | | - src_message = %u (%s)", static_cast<unsigned>(ack[1]),
            MessageTypeName(ack[1]));
    SUP_LOG(ERROR, "| | | - error = %u (%s)", static_cast<unsigned>(ack[2]), AckStatusName(ack[2]));
    SUP_LOG(ERROR, "| | | - sequence_no = %u", static_cast<unsigned>(ack[3]));
    SUP_LOG(ERROR, "| | | - message_crc = %u", static_cast<unsigned>(Crc32(command)));
    SUP_LOG(ERROR, "| | | - message_size = %u", static_cast<unsigned>(command.size()));
    return pw::Status::Cancelled();
  }
  return ack;
}

// The sequence sent is the chunk's byte offset in its blob. The one in the ACK must equal
// expected_sequence, otherwise the transfer stops with Internal.
pw::Result<std::array<uint32_t, 4>> WiredUpdateProtocol::SendDataWaitAck(
    pw::span<const std::byte> data, uint32_t sequence, uint32_t expected_sequence) {
  const uint32_t words[] = {sequence};
  pw::Result<std::array<uint32_t, 4>> ack = SendCommandWaitAck(Command(kMessageData, words, data));
  if (!ack.ok()) return ack;
  if ((*ack)[3] != expected_sequence) {
    SUP_LOG(ERROR, "| | - Unexpected sequence number Expected: %u Received: %u",
            static_cast<unsigned>(expected_sequence), static_cast<unsigned>((*ack)[3]));
    return pw::Status::Internal();
  }
  return ack;
}

pw::Status WiredUpdateProtocol::EstablishConnection() {
  SUP_LOG(INFO, "| +- Establishing connection with Ambiq bootloader...");
  if (connected_) {
    SUP_LOG(ERROR, "| +- Connection already established");
    return pw::Status::FailedPrecondition();
  }
  pw::Result<std::vector<std::byte>> status =
      SendCommandAndWaitForResponse(Command(kMessageHello, {}), kStatusAnswerBytes);
  // The fields read below end at byte 27, the last word starting at 24, so anything under 28 bytes
  // is refused first.
  if (status.ok() && status->size() < 28) status = pw::Status::DataLoss();
  if (!status.ok()) {
    SUP_LOG(ERROR, "| +- Cannot establish connection: %s", status.status().str());
    return status.status();
  }
  const uint32_t version = ReadWord(*status, 4);
  SUP_LOG(INFO, "| | - MaxImageSize: %u bytes", static_cast<unsigned>(ReadWord(*status, 8)));
  SUP_LOG(INFO, "| | - Version: 0x%08x", static_cast<unsigned>(version));
  SUP_LOG(INFO, "| | - Current status: 0x%08x", static_cast<unsigned>(ReadWord(*status, 12)));
  SUP_LOG(INFO, "| | - Current state: 0x%08x", static_cast<unsigned>(ReadWord(*status, 16)));
  SUP_LOG(INFO, "| | - ChipId: 0x%08x 0x%08x", static_cast<unsigned>(ReadWord(*status, 20)),
          static_cast<unsigned>(ReadWord(*status, 24)));
  SUP_LOG(INFO, "| +- Connection established");
  connected_ = true;
  // Any version other than the ROM bootloader's is taken to be the SBL. This decides the chunk
  // size and the final sequence number in SendFirmwareImage.
  connected_with_sbl_ = version != kRomBootloaderVersion;
  return pw::OkStatus();
}

// For each blob, sends an update command that announces it and then its data in chunks, each
// acknowledged before the next. The first error ends the transfer; connected_ stays set, so a
// reset or an abort can still be sent.
pw::Status WiredUpdateProtocol::SendFirmwareImage(const BlobArray& blobs) {
  SUP_LOG(INFO, "| +- Transferring image...");
  if (!connected_) {
    SUP_LOG(ERROR, "| +- Connection not established");
    return pw::Status::FailedPrecondition();
  }
  if (blobs.blobs().empty()) {
    SUP_LOG(ERROR, "| +- Invalid image");
    return pw::Status::FailedPrecondition();
  }
  const uint32_t chunk = connected_with_sbl_ ? kSblChunkBytes : kRomChunkBytes;
  // Goes from the last blob to the first, so the blob with the image's start is sent at the end.
  // Counting n down to 1 and indexing n - 1 avoids wrapping the unsigned counter below 0.
  for (size_t n = blobs.blobs().size(); n > 0; --n) {
    const std::vector<std::byte> blob = blobs.blobs()[n - 1].Serialize();
    const uint32_t size = static_cast<uint32_t>(blob.size());
    SUP_LOG(INFO, "| | - Sending blob %u of size %u bytes", static_cast<unsigned>(n),
            static_cast<unsigned>(size));
    // Size and CRC are those of the serialized blob, with its header and padding, because exactly
    // those bytes follow as data.
    const uint32_t update[] = {size, Crc32(blob), 0};
    if (pw::Result<std::array<uint32_t, 4>> ack =
            SendCommandWaitAck(Command(kMessageUpdate, update));
        !ack.ok()) {
      return ack.status();
    }
    for (uint32_t offset = 0; offset < size; offset += chunk) {
      const uint32_t end = std::min(offset + chunk, size);
      // The bootloader acknowledges with the offset it expects next. With chunks of 256 and a blob
      // of 600 bytes, the ACKs must carry 256, then 512; after the last chunk the SBL reports 0
      // and the ROM bootloader 600.
      const uint32_t expected = end < size ? offset + chunk : (connected_with_sbl_ ? 0 : size);
      pw::Result<std::array<uint32_t, 4>> ack = SendDataWaitAck(
          pw::span<const std::byte>(blob).subspan(offset, end - offset), offset, expected);
      if (!ack.ok()) return ack.status();
    }
  }
  SUP_LOG(INFO, "| +- Image transferred");
  return pw::OkStatus();
}

// Sends 1 for a POI reset and 2 for a POR one. Without an ACK the connection still counts as
// established, so the call can be repeated.
pw::Status WiredUpdateProtocol::ResetMcu(bool poi) {
  SUP_LOG(INFO, "| +- Rebooting MCU... (%s)", poi ? "POI" : "POR");
  if (!connected_) {
    SUP_LOG(ERROR, "| +- Connection not established");
    return pw::Status::FailedPrecondition();
  }
  const uint32_t kind[] = {poi ? 1u : 2u};
  pw::Result<std::array<uint32_t, 4>> ack = SendCommandWaitAck(Command(kMessageReset, kind));
  if (!ack.ok()) {
    SUP_LOG(ERROR, "| +- Cannot reboot MCU: %s", ack.status().str());
    return ack.status();
  }
  // The bootloader session ends with the reset, so another transfer has to begin with
  // EstablishConnection.
  connected_ = false;
  SUP_LOG(INFO, "| +- MCU rebooted");
  return pw::OkStatus();
}

// Ends the session without a reset command. As with ResetMcu, connected_ is cleared only after the
// ACK.
pw::Status WiredUpdateProtocol::AbortConnection() {
  SUP_LOG(INFO, "| +- Aborting connection...");
  if (!connected_) {
    SUP_LOG(ERROR, "| +- Connection not established");
    return pw::Status::FailedPrecondition();
  }
  const uint32_t one[] = {1};
  pw::Result<std::array<uint32_t, 4>> ack = SendCommandWaitAck(Command(kMessageAbort, one));
  if (!ack.ok()) {
    SUP_LOG(ERROR, "| +- Cannot abort connection: %s", ack.status().str());
    return ack.status();
  }
  connected_ = false;
  SUP_LOG(INFO, "| +- Connection aborted");
  return pw::OkStatus();
}

}  // namespace mcu_supervisord::apollo_wired_update
