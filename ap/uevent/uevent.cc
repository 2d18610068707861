/*
 * Splits kernel messages into key and value texts and feeds that parser from a netlink socket.
 * UeventListener owns the descriptor and one reused buffer: wait_for_uevent receives into all but
 * its last two bytes, hands the received bytes plus two more to Uevent::from_buf, and wipes the
 * buffer before returning. The resulting Uevent holds its own strings, so it stays valid after the
 * wipe. The typed getters read those strings through get_data, which makes a missing key look like
 * an empty value.
 */
#include "uevent/uevent.h"

#include <errno.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <limits>

namespace uevent {
namespace {

constexpr size_t kTrailingZeros = UeventBufTooSmallError::kMinimumSize;
constexpr char kReplacement[] = "\xEF\xBF\xBD";  // U+FFFD

// Decodes `bytes` as UTF-8, each maximal invalid subsequence replaced by
// U+FFFD.
std::string DecodeLossy(std::span<const uint8_t> bytes) {
  std::string text;
  text.reserve(bytes.size());
  size_t i = 0;
  while (i < bytes.size()) {
    uint8_t lead = bytes[i];
    if (lead < 0x80) {
      text.push_back(static_cast<char>(lead));
      ++i;
      continue;
    }
    // Width 0 marks a byte that cannot start a sequence (0x80 to 0xC1, 0xF5 to 0xFF). The bounds
    // narrow the second byte only: 0xE0 and 0xF0 would otherwise admit overlong forms, 0xED
    // surrogates, and 0xF4 code points above U+10FFFF.
    size_t width = 0;
    uint8_t low = 0x80;
    uint8_t high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
      width = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      width = 3;
      if (lead == 0xE0) low = 0xA0;
      if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      width = 4;
      if (lead == 0xF0) low = 0x90;
      if (lead == 0xF4) high = 0x8F;
    }
    if (width == 0) {
      text += kReplacement;
      ++i;
      continue;
    }
    size_t taken = 1;
    while (taken < width && i + taken < bytes.size()) {
      uint8_t next = bytes[i + taken];
      uint8_t lo = taken == 1 ? low : uint8_t{0x80};
      uint8_t hi = taken == 1 ? high : uint8_t{0xBF};
      // The rejected byte is not counted in taken, so the outer loop decodes it afresh: E2 82 41
      // gives one U+FFFD and then A.
      if (next < lo || next > hi) {
        break;
      }
      ++taken;
    }
    if (taken == width) {
      text.append(reinterpret_cast<const char*>(&bytes[i]), width);
    } else {
      text += kReplacement;
    }
    i += taken;
  }
  return text;
}

}  // namespace

std::string UeventBufTooSmallError::message() const {
  return "Buffer is smaller than " + std::to_string(kMinimumSize) + ".";
}

std::variant<Uevent, UeventBufTooSmallError> Uevent::from_buf(std::span<uint8_t> buffer) {
  if (buffer.size() < kTrailingZeros) {
    return UeventBufTooSmallError{};
  }
  // From here on the search below finds a zero in every round, so end stays inside the buffer.
  std::fill(buffer.end() - kTrailingZeros, buffer.end(), uint8_t{0});

  Uevent event;
  size_t start = 0;
  while (start < buffer.size()) {
    auto zero = std::find(buffer.begin() + static_cast<ptrdiff_t>(start), buffer.end(), 0);
    size_t end = static_cast<size_t>(zero - buffer.begin());
    std::string text = DecodeLossy(buffer.subspan(start, end - start));
    // Advancing before the checks lets the continue below move on to the next text.
    start = end + 1;
    size_t equals = text.find('=');
    if (equals == std::string::npos || equals + 1 == text.size()) {
      continue;
    }
    event.fields_.insert_or_assign(text.substr(0, equals), text.substr(equals + 1));
  }
  return event;
}

std::string Uevent::get_data(const std::string& key) const {
  auto found = fields_.find(key);
  return found == fields_.end() ? std::string() : found->second;
}

UeventAction Uevent::action() const {
  std::string action = get_data("ACTION");
  if (action == "add") return UeventAction::Add;
  if (action == "remove") return UeventAction::Remove;
  if (action == "change") return UeventAction::Change;
  return UeventAction::Other;
}

uint32_t Uevent::seqnum() const {
  std::string text = get_data("SEQNUM");
  size_t i = (!text.empty() && text[0] == '+') ? 1 : 0;
  if (i == text.size()) {
    return 0;
  }
  uint64_t value = 0;
  for (; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') {
      return 0;
    }
    value = value * 10 + static_cast<uint64_t>(text[i] - '0');
    // Testing after every digit keeps value below 2^32 before the next multiplication, so 64 bits
    // cannot overflow.
    if (value > std::numeric_limits<uint32_t>::max()) {
      return 0;
    }
  }
  return static_cast<uint32_t>(value);
}

std::string Uevent::devpath() const { return get_data("DEVPATH"); }

uevent_raw::ErrnoResult<std::optional<UeventListener>> UeventListener::start(
    int receive_buffer_size, uint32_t max_message_size) {
  using Result = uevent_raw::ErrnoResult<std::optional<UeventListener>>;
  // The buffer's size must stay within 32 bits.
  if (max_message_size > std::numeric_limits<uint32_t>::max() - kTrailingZeros) {
    std::abort();
  }
  uevent_raw::ErrnoResult<int> socket =
      uevent_raw::uevent_create_socket(receive_buffer_size, /*pass_credentials=*/true);
  if (!socket.ok()) {
    return Result::Error(socket.error());
  }
  uevent_raw::ErrnoStatus bound = uevent_raw::uevent_bind(socket.value());
  if (bound != 0) {
    // No listener owns the descriptor yet, so a failed bind has to close it here.
    close(socket.value());
    return Result::Error(bound);
  }
  return Result(UeventListener(socket.value(), max_message_size));
}

UeventListener::UeventListener(int socket, uint32_t max_message_size)
    : socket_(socket),
      max_message_size_(max_message_size),
      buffer_(size_t{max_message_size} + kTrailingZeros, 0) {}

UeventListener::UeventListener(UeventListener&& other) noexcept
    : socket_(other.socket_),
      max_message_size_(other.max_message_size_),
      buffer_(std::move(other.buffer_)) {
  // -1 makes the source's Close a no-op; otherwise two objects would close the same descriptor.
  other.socket_ = -1;
}

UeventListener& UeventListener::operator=(UeventListener&& other) noexcept {
  if (this != &other) {
    // The old socket is closed before the new one replaces it; the self-check keeps an object from
    // closing the socket it is to keep.
    Close();
    socket_ = other.socket_;
    max_message_size_ = other.max_message_size_;
    buffer_ = std::move(other.buffer_);
    other.socket_ = -1;
  }
  return *this;
}

UeventListener::~UeventListener() { Close(); }

void UeventListener::Close() {
  if (socket_ >= 0) {
    close(socket_);
    socket_ = -1;
  }
}

uevent_raw::ErrnoResult<Uevent> UeventListener::wait_for_uevent() {
  using Result = uevent_raw::ErrnoResult<Uevent>;
  std::span<uint8_t> whole(buffer_);
  uevent_raw::ErrnoResult<uevent_raw::Received> received = uevent_raw::uevent_kernel_recv(
      socket_, whole.first(max_message_size_), /*require_group=*/true);
  if (!received.ok()) {
    return Result::Error(received.error());
  }
  // With 100 bytes received the parser sees 102 and zeroes bytes 100 and 101, so no byte of the
  // message is lost.
  auto parsed = Uevent::from_buf(whole.first(received.value().length + kTrailingZeros));
  std::fill(buffer_.begin(), buffer_.end(), uint8_t{0});
  if (auto* event = std::get_if<Uevent>(&parsed)) {
    return std::move(*event);
  }
  return Result::Error(EIO);
}

}  // namespace uevent
