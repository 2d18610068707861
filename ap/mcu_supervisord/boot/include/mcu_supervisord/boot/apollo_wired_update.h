#pragma once

// The application processor's end of the Apollo MCU's wired update
// protocol, spoken over the MCU UART to the secure boot ROM and to the
// secondary bootloader (SBL): CRC-framed messages (a 4-byte CRC-32, then a
// message whose header is {u16 type, u16 length incl. header, payload and
// CRC}), a Hello/Status handshake, an Update announcement per image blob,
// sequenced Data messages, Abort and Reset. `BlobArray` cuts an image into
// the blobs that are sent.

#include <array>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "pw_chrono/system_clock.h"
#include "pw_result/result.h"
#include "pw_span/span.h"
#include "pw_status/status.h"

namespace mcu_supervisord::apollo_wired_update {

// CRC-32 of IEEE 802.3 (zlib's crc32).
uint32_t Crc32(pw::span<const std::byte> bytes, uint32_t crc = 0);

enum MessageType : uint16_t {
  kMessageHello = 0,
  kMessageStatus = 1,
  kMessageOtaDesc = 2,
  kMessageUpdate = 3,
  kMessageAbort = 4,
  kMessageReset = 6,
  kMessageAck = 7,
  kMessageData = 8,
};
const char* MessageTypeName(uint32_t type);
const char* AckStatusName(uint32_t status);

inline constexpr uint32_t kRomBootloaderVersion = 0xFFFF003A;
inline constexpr uint32_t kMaxBlobSize = 0x40000;
inline constexpr size_t kStatusAnswerBytes = 132;
inline constexpr size_t kAckBytes = 16;
inline constexpr uint32_t kSblChunkBytes = 8000;
inline constexpr uint32_t kRomChunkBytes = 1000;
inline constexpr int64_t kExchangeTimeoutMs = 10000;

// The byte stream to the MCU UART. Read is one read of at most the span's
// size (it may come short).
class UartStream {
 public:
  virtual ~UartStream() = default;
  virtual pw::Status Write(pw::span<const std::byte> bytes) = 0;
  virtual pw::Result<size_t> Read(pw::span<std::byte> buffer) = 0;
};

// The MCU UART as a raw tty: 115200 baud, no flow control, blocking reads.
class UartStreamLinux final : public UartStream {
 public:
  UartStreamLinux() = default;
  ~UartStreamLinux() override { Close(); }
  UartStreamLinux(const UartStreamLinux&) = delete;
  UartStreamLinux& operator=(const UartStreamLinux&) = delete;

  // `path` is a system path (under the path root).
  pw::Status Open(const std::string& path);
  void Close();
  pw::Status Write(pw::span<const std::byte> bytes) override;
  pw::Result<size_t> Read(pw::span<std::byte> buffer) override;

 private:
  int fd_ = -1;
};

// Opens the UART at a system path; null when it does not open. The stage
// loaders take one (tests give theirs).
using UartOpener = std::function<std::unique_ptr<UartStream>(const std::string& path)>;
// Opens a UartStreamLinux.
UartOpener LinuxUartOpener();

// One image blob: a 32-byte header of eight little-endian words, then data.
class WiredUpdateBlob {
 public:
  WiredUpdateBlob(pw::span<const std::byte> data, uint32_t load_address);

  // Header word 1 is the CRC-32 of header bytes 8 to 31 and the data; word 0
  // holds the blob length (32 + data) in bits 0-21.
  std::vector<std::byte> Serialize() const;
  void AddPadding(uint8_t count);

  uint32_t load_address() const { return header_[5]; }
  size_t data_size() const { return data_.size(); }

 private:
  std::array<uint32_t, 8> header_;
  std::vector<std::byte> data_;
};

class BlobArray {
 public:
  // Blobs of at most `max_blob_size` (rounded up to a multiple of 4) data
  // bytes at consecutive load addresses; the last is padded with zeros to a
  // multiple of 4 bytes.
  BlobArray(pw::span<const std::byte> image, uint32_t load_address, uint32_t max_blob_size);
  ~BlobArray() = default;

  const std::vector<WiredUpdateBlob>& blobs() const { return blobs_; }

 private:
  std::vector<WiredUpdateBlob> blobs_;
};

class WiredUpdateProtocol {
 public:
  // Borrows `stream`; `start_time` is when the MCU left reset (diagnostics).
  WiredUpdateProtocol(UartStream& stream, pw::chrono::SystemClock::time_point start_time);

  pw::Status EstablishConnection();
  bool ConnectionEstablishedWithSBL() const { return connected_with_sbl_; }
  bool connected() const { return connected_; }
  pw::Status SendFirmwareImage(const BlobArray& blobs);
  pw::Status ResetMcu(bool poi);
  pw::Status AbortConnection();

  // One command and its checked answer (bytes without the CRC).
  pw::Result<std::vector<std::byte>> SendCommandAndWaitForResponse(
      const std::vector<std::byte>& command, size_t response_capacity);
  pw::Result<std::array<uint32_t, 4>> SendCommandWaitAck(const std::vector<std::byte>& command);
  pw::Result<std::array<uint32_t, 4>> SendDataWaitAck(pw::span<const std::byte> data,
                                                      uint32_t sequence,
                                                      uint32_t expected_sequence);
  // The checks and repairs of one answer to a command of `command_type`:
  // its CRC as read (4 bytes when whole) and the message bytes as read.
  static pw::Result<std::vector<std::byte>> CheckResponse(uint16_t command_type,
                                                          pw::span<const std::byte> received_crc,
                                                          std::vector<std::byte> answer);
  // The ACK's fields, checked against the command it answers.
  static pw::Result<std::array<uint32_t, 4>> CheckAck(const std::vector<std::byte>& command,
                                                      const std::vector<std::byte>& answer);
  static void LogUnexpectedResponse(pw::span<const std::byte> bytes);

  // The message with the given type and payload words (or bytes).
  static std::vector<std::byte> Command(uint16_t type, pw::span<const uint32_t> words,
                                        pw::span<const std::byte> bytes = {});

 private:
  UartStream& stream_;
  const pw::chrono::SystemClock::time_point start_time_;
  bool connected_with_sbl_ = false;
  bool connected_ = false;
};

}  // namespace mcu_supervisord::apollo_wired_update
