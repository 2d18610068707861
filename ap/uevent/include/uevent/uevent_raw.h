// The kernel's uevent netlink socket (NETLINK_KOBJECT_UEVENT): creating and
// binding it, and receiving one message with the checks that it came from the
// kernel. The functions keep no state; a socket is used by one thread at a
// time.
//
// Failures are system error numbers (errno values). A receive that fails any
// check zero-fills the whole buffer, so no partial or foreign data remains.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <span>
#include <utility>

namespace uevent_raw {

// Either a value or an errno.
template <typename T>
class ErrnoResult {
 public:
  ErrnoResult(T value) : value_(std::move(value)), error_(0) {}  // NOLINT: implicit by design
  static ErrnoResult Error(int error) { return ErrnoResult(error, 0); }

  bool ok() const { return error_ == 0; }
  int error() const { return error_; }
  T& value() { return value_; }
  const T& value() const { return value_; }

 private:
  ErrnoResult(int error, int /*tag*/) : value_(), error_(error) {}
  T value_;
  int error_;
};

// Success, or an errno.
using ErrnoStatus = int;

// What one receive gave: the number of bytes and the sender's uid from its
// credentials.
struct Received {
  size_t length = 0;
  uid_t uid = 0;
};

// A socket of family AF_NETLINK, type SOCK_DGRAM with close-on-exec, protocol
// NETLINK_KOBJECT_UEVENT, with SO_RCVBUF set to `receive_buffer_size` (ENOMEM
// when the kernel grants less) and SO_PASSCRED set to `pass_credentials`. Any
// failure closes the socket.
ErrnoResult<int> uevent_create_socket(int receive_buffer_size, bool pass_credentials);

// Binds to all of the kernel's multicast groups, pid 0 (the kernel assigns
// the port).
ErrnoStatus uevent_bind(int socket);

// uevent_create_socket, then uevent_bind; a failed bind closes the socket.
ErrnoResult<int> uevent_open_socket(int receive_buffer_size, bool pass_credentials);

// Receives one message into `buffer` (retrying on EINTR). Fails with the
// receive's errno; ENOBUFS when the control data was truncated; EIO without
// credentials, from a sender other than the kernel (netlink pid not 0), or,
// with `require_group`, for a unicast message.
ErrnoResult<Received> uevent_kernel_recv(int socket, std::span<uint8_t> buffer, bool require_group);

// uevent_kernel_recv with require_group set; only the byte count.
ErrnoResult<size_t> uevent_kernel_multicast_recv(int socket, std::span<uint8_t> buffer);

// uevent_kernel_recv with require_group set.
ErrnoResult<Received> uevent_kernel_multicast_uid_recv(int socket, std::span<uint8_t> buffer);

}  // namespace uevent_raw
