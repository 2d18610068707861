// Kernel uevents: a listener on the uevent netlink socket and the parser of
// one message into its KEY=VALUE pairs.
//
// A message is a run of zero-terminated texts: a header ("action@devpath",
// not used) and pairs such as ACTION=add, DEVPATH=/devices/..., SEQNUM=1234.
// A listener is used by one thread at a time; wait_for_uevent blocks until a
// message from the kernel arrives.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <variant>
#include <vector>

#include "uevent/uevent_raw.h"

namespace uevent {

enum class UeventAction { Add, Remove, Change, Other };

// Parsing a buffer shorter than the two bytes the parser overwrites.
struct UeventBufTooSmallError {
  static constexpr size_t kMinimumSize = 2;
  std::string message() const;  // "Buffer is smaller than 2."
};

// One parsed uevent: one value per distinct key.
class Uevent {
 public:
  // Parses `buffer`, whose last two bytes it sets to zero first so that the
  // last text always ends. A text without "=", or with nothing after its
  // first "=", is ignored; a later equal key replaces an earlier one. Invalid
  // UTF-8 becomes U+FFFD.
  static std::variant<Uevent, UeventBufTooSmallError> from_buf(std::span<uint8_t> buffer);

  // The value of `key`, or an empty text when it is absent.
  std::string get_data(const std::string& key) const;
  // ACTION: exactly "add", "remove" or "change"; anything else is Other.
  UeventAction action() const;
  // SEQNUM as an unsigned 32-bit decimal (an optional leading "+"); 0 when
  // absent or not such a number.
  uint32_t seqnum() const;
  // DEVPATH, or an empty text.
  std::string devpath() const;

  const std::unordered_map<std::string, std::string>& fields() const { return fields_; }

 private:
  std::unordered_map<std::string, std::string> fields_;
};

// An open uevent socket and its receive buffer of the maximum message size
// plus the two zero bytes the parser needs, zero-filled when created and
// after every message.
class UeventListener {
 public:
  // Opens the socket with SO_RCVBUF `receive_buffer_size`, credentials
  // passed, bound to every group.
  static uevent_raw::ErrnoResult<std::optional<UeventListener>> start(int receive_buffer_size,
                                                                      uint32_t max_message_size);

  UeventListener(UeventListener&& other) noexcept;
  UeventListener& operator=(UeventListener&& other) noexcept;
  UeventListener(const UeventListener&) = delete;
  UeventListener& operator=(const UeventListener&) = delete;
  ~UeventListener();

  // The next uevent from the kernel; the receive's errno, or EIO when the
  // message does not parse.
  uevent_raw::ErrnoResult<Uevent> wait_for_uevent();

  int socket() const { return socket_; }

 private:
  UeventListener(int socket, uint32_t max_message_size);
  void Close();

  int socket_;
  uint32_t max_message_size_;
  std::vector<uint8_t> buffer_;
};

}  // namespace uevent
