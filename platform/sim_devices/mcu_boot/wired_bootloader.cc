/*
 * Plays the bootloader's end of a framed wired protocol. Feed collects bytes, cuts them into
 * frames and checks each CRC; HandleMessage acts on the good ones, and the replies wait in
 * answers_ until TakeAnswer fetches them. An update message opens a transfer, data messages fill
 * blob_ in order, and the one that completes it triggers the checks and on_blob_. Abort and reset
 * messages are reported through on_end_.
 */
#include "mcu_boot/wired_bootloader.h"

#include <zlib.h>

#include <algorithm>

namespace mcu_boot {
namespace {

constexpr uint16_t kHello = 0, kStatus = 1, kUpdate = 3, kAbort = 4, kReset = 6, kAck = 7,
                   kData = 8;
constexpr uint32_t kSuccess = 0, kFailure = 1, kCrc = 3, kUnknownType = 6, kInvalidOperation = 8,
                   kInvalidParam = 9, kSeq = 10, kTooMuchData = 11;
// The 32 extra bytes are the blob's header, which is stripped before on_blob_ sees the data.
constexpr uint32_t kMaxImageSize = 0x40000 + 32;

uint32_t Crc(const std::byte* data, size_t size, uint32_t crc = 0) {
  return static_cast<uint32_t>(
      crc32(crc, reinterpret_cast<const Bytef*>(data), static_cast<uInt>(size)));
}
// Bytes past the end read as 0, so an update message too short to hold a size is refused as an
// invalid size.
uint32_t Word(const std::vector<std::byte>& b, size_t offset) {
  if (offset + 4 > b.size()) return 0;
  return static_cast<uint32_t>(b[offset]) | (static_cast<uint32_t>(b[offset + 1]) << 8) |
         (static_cast<uint32_t>(b[offset + 2]) << 16) |
         (static_cast<uint32_t>(b[offset + 3]) << 24);
}
uint16_t Half(const std::vector<std::byte>& b, size_t offset) {
  return static_cast<uint16_t>(static_cast<uint32_t>(b[offset]) |
                               (static_cast<uint32_t>(b[offset + 1]) << 8));
}
// Low byte first: 0x0102 in two bytes is appended as 02 01.
void Put(std::vector<std::byte>& out, uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<std::byte>(value >> (8 * i)));
}

}  // namespace

WiredBootloader::WiredBootloader(uint32_t version, BlobHandler on_blob, EndHandler on_end)
    : version_(version), on_blob_(std::move(on_blob)), on_end_(std::move(on_end)) {}

// Forgets the transfer and unread answers; received_ keeps its history.
void WiredBootloader::Reset() {
  pending_.clear();
  answers_.clear();
  receiving_ = false;
  blob_.clear();
}

// A frame is a 4-byte CRC, a 2-byte type, a 2-byte length and the payload. The length counts all
// of these, the CRC covers what follows it, and an incomplete frame waits in pending_ for the next
// call.
void WiredBootloader::Feed(const std::byte* data, size_t size) {
  pending_.insert(pending_.end(), data, data + size);
  while (pending_.size() >= 8) {
    const uint16_t length = Half(pending_, 6);
    if (length < 8) {  // not a frame: resynchronise on the next byte
      pending_.erase(pending_.begin());
      continue;
    }
    if (pending_.size() < length) return;
    const uint32_t crc = Word(pending_, 0);
    Bytes message(pending_.begin() + 4, pending_.begin() + length);
    pending_.erase(pending_.begin(), pending_.begin() + length);
    const uint16_t type = Half(message, 0);
    // Noted before the CRC check, so damaged frames are listed too.
    received_.push_back(type);
    if (Crc(message.data(), message.size()) != crc) {
      if (type == kHello) continue;  // nothing to acknowledge: the sender times out
      Ack(type, kCrc, 0);
      continue;
    }
    HandleMessage(message);
  }
}

std::optional<WiredBootloader::Bytes> WiredBootloader::TakeAnswer() {
  if (answers_.empty()) return std::nullopt;
  Bytes answer = std::move(answers_.front());
  answers_.pop_front();
  return answer;
}

void WiredBootloader::Answer(uint16_t type, const std::vector<uint32_t>& words, bool end_quirks) {
  Bytes message;
  Put(message, type, 2);
  // Counts the CRC, the type and length, and the words: an acknowledgement with three words is 4 +
  // 12 + 4 = 20 bytes.
  Put(message, static_cast<uint32_t>(4 + 4 * words.size() + 4), 2);
  for (uint32_t w : words) Put(message, w, 4);
  // The CRC always covers the message as meant; the quirks spoil only the
  // bytes sent: the last one wrong, or missing.
  Bytes frame;
  Put(frame, Crc(message.data(), message.size()), 4);
  if (end_quirks && wrong_last_ack_byte) message.back() = std::byte{0x5a};
  if (end_quirks && drop_last_ack_byte) message.pop_back();
  frame.insert(frame.end(), message.begin(), message.end());
  answers_.push_back(std::move(frame));
}

void WiredBootloader::Ack(uint16_t source, uint32_t status, uint32_t sequence, bool end_quirks) {
  Answer(kAck, {source, status, sequence}, end_quirks);
}

// The message comes without its CRC, so its first payload word is at offset 4.
void WiredBootloader::HandleMessage(const Bytes& message) {
  const uint16_t type = Half(message, 0);
  switch (type) {
    case kHello:
      Answer(kStatus, {version_, kMaxImageSize, 0, receiving_ ? 2u : 1u, 0x0A5C0005, 0x00C0FFEE});
      return;
    case kUpdate: {
      const uint32_t size = Word(message, 4);
      // The minimum guarantees a whole header, which the final checks read without testing for it.
      if (size < 32 || size > kMaxImageSize) {
        Ack(type, kInvalidParam, 0);
        return;
      }
      // An update during a transfer starts over and drops the bytes held so far.
      receiving_ = true;
      blob_size_ = size;
      blob_crc_ = Word(message, 8);
      blob_.clear();
      Ack(type, kSuccess, 0);
      return;
    }
    case kData: {
      const uint32_t sequence = Word(message, 4);
      if (!receiving_) {
        Ack(type, kInvalidOperation, sequence);
        return;
      }
      // The sequence is a byte offset, not a message counter. With 100 bytes held, a sequence of 0
      // is answered with 100, the offset expected next.
      if (sequence != blob_.size()) {
        Ack(type, kSeq, static_cast<uint32_t>(blob_.size()));
        return;
      }
      const size_t data = message.size() - 8;
      if (blob_.size() + data > blob_size_) {
        Ack(type, kTooMuchData, sequence);
        return;
      }
      blob_.insert(blob_.end(), message.begin() + 8, message.end());
      const uint32_t received = static_cast<uint32_t>(blob_.size());
      if (received < blob_size_) {
        Ack(type, kSuccess, received);
        return;
      }
      // Closed before the checks, so a blob that fails them needs a new update message.
      receiving_ = false;
      // The frame CRC over the whole blob, then the header's own CRC over
      // header bytes 8..31 and the data.
      const uint32_t header_crc = Crc(blob_.data() + 8, blob_.size() - 8);
      // The low 22 bits of the first header word hold the length, header included.
      const uint32_t length = Word(blob_, 0) & 0x003FFFFF;
      if (Crc(blob_.data(), blob_.size()) != blob_crc_ || Word(blob_, 4) != header_crc ||
          length != blob_.size()) {
        Ack(type, kCrc, received);
        return;
      }
      const Bytes data_bytes(blob_.begin() + 32, blob_.end());
      // Without a handler the blob counts as stored.
      const bool stored = on_blob_ == nullptr || on_blob_(Word(blob_, 20), data_bytes);
      Ack(type, stored ? kSuccess : kFailure, version_ == kRomVersion ? received : 0);
      return;
    }
    case kAbort:
      receiving_ = false;
      // Queued before on_end_ runs, so a handler that calls Reset discards this answer. on_end_
      // gets 0 for an abort and the kind, 1 or 2, for a reset.
      Ack(type, kSuccess, 0, true);
      if (on_end_) on_end_(0);
      return;
    case kReset: {
      const uint32_t kind = Word(message, 4);
      Ack(type, kind == 1 || kind == 2 ? kSuccess : kInvalidParam, 0, true);
      if ((kind == 1 || kind == 2) && on_end_) on_end_(kind);
      return;
    }
    default:
      Ack(type, kUnknownType, 0);
      return;
  }
}

}  // namespace mcu_boot
