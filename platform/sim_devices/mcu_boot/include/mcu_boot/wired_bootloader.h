#pragma once

// The MCU's end of the wired update protocol as the simulated watch's boot
// ROM and secondary bootloader (SBL) speak it: every frame is a CRC-32
// (zlib) and a message {u16 type, u16 length incl. header, payload and the
// 4 CRC bytes}; Hello is answered with Status, every other command with an
// ACK {source type, status, sequence}. Update announces a blob {size, CRC};
// Data messages carry it at their byte offset; a complete blob whose frame
// CRC and header CRC hold is handed to the owner with its load address.
//
// Bytes may arrive in any pieces (Feed); each answer is queued whole.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <vector>

namespace mcu_boot {

inline constexpr uint32_t kRomVersion = 0xFFFF003A;
inline constexpr uint32_t kSblVersion = 0x00010203;

class WiredBootloader {
 public:
  using Bytes = std::vector<std::byte>;
  // A complete, checked blob: its load address and data (header removed).
  using BlobHandler = std::function<bool(uint32_t address, const Bytes& data)>;
  // Reset (kind 1 POI, 2 POR) or Abort (kind 0) was acknowledged.
  using EndHandler = std::function<void(uint32_t kind)>;

  WiredBootloader(uint32_t version, BlobHandler on_blob, EndHandler on_end);

  // Bytes from the application processor; completed frames are answered.
  void Feed(const std::byte* data, size_t size);
  // Answers not yet taken, as frames (CRC then message).
  std::optional<Bytes> TakeAnswer();
  void Reset();

  uint32_t version() const { return version_; }
  // Message types received, in order (tests).
  const std::vector<uint16_t>& received() const { return received_; }

  // Test knobs: answer an Abort or Reset with the ACK's last byte missing
  // (quirk 1) or not zero (quirk 2), as the real bootloaders sometimes do.
  bool drop_last_ack_byte = false;
  bool wrong_last_ack_byte = false;

 private:
  void HandleMessage(const Bytes& message);
  void Answer(uint16_t type, const std::vector<uint32_t>& words, bool end_quirks = false);
  void Ack(uint16_t source, uint32_t status, uint32_t sequence, bool end_quirks = false);

  const uint32_t version_;
  BlobHandler on_blob_;
  EndHandler on_end_;
  Bytes pending_;
  std::deque<Bytes> answers_;
  std::vector<uint16_t> received_;
  // The blob being received.
  bool receiving_ = false;
  uint32_t blob_size_ = 0;
  uint32_t blob_crc_ = 0;
  Bytes blob_;
};

}  // namespace mcu_boot
