/*
 * Opens the uevent netlink socket and takes single messages from it, accepting a message only
 * after checks on its control data and sender. uevent_open_socket chains creation and binding, and
 * both multicast functions pass through uevent_kernel_recv, where all the checks sit. CloseWith
 * and Refuse end the failing paths: they take the error number as an argument, so errno is read
 * before close or the fill could change it.
 */
#include "uevent/uevent_raw.h"

#include <errno.h>
#include <linux/netlink.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

namespace uevent_raw {
namespace {

// One bit per multicast group, all 32 set.
constexpr uint32_t kAllGroups = 0xFFFFFFFF;

sockaddr_nl KernelGroupsAddress() {
  sockaddr_nl address{};
  address.nl_family = AF_NETLINK;
  address.nl_pid = 0;
  address.nl_groups = kAllGroups;
  return address;
}

ErrnoResult<int> CloseWith(int socket, int error) {
  close(socket);
  return ErrnoResult<int>::Error(error);
}

ErrnoResult<Received> Refuse(std::span<uint8_t> buffer, int error) {
  std::fill(buffer.begin(), buffer.end(), uint8_t{0});
  return ErrnoResult<Received>::Error(error);
}

}  // namespace

ErrnoResult<int> uevent_create_socket(int receive_buffer_size, bool pass_credentials) {
  int fd = ::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_KOBJECT_UEVENT);
  if (fd < 0) {
    return ErrnoResult<int>::Error(errno);
  }
  if (setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receive_buffer_size, sizeof(receive_buffer_size)) <
      0) {
    return CloseWith(fd, errno);
  }
  int granted = 0;
  socklen_t granted_size = sizeof(granted);
  if (getsockopt(fd, SOL_SOCKET, SO_RCVBUF, &granted, &granted_size) < 0) {
    return CloseWith(fd, errno);
  }
  // Linux reports twice the size it grants, so a granted request passes.
  if (granted < receive_buffer_size) {
    // With a system limit of 212992, a request for 851968 reads back as 425984 and ends here.
    return CloseWith(fd, ENOMEM);
  }
  int pass = pass_credentials ? 1 : 0;
  if (setsockopt(fd, SOL_SOCKET, SO_PASSCRED, &pass, sizeof(pass)) < 0) {
    return CloseWith(fd, errno);
  }
  return fd;
}

ErrnoStatus uevent_bind(int socket) {
  sockaddr_nl address = KernelGroupsAddress();
  if (bind(socket, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) < 0) {
    return errno;
  }
  return 0;
}

ErrnoResult<int> uevent_open_socket(int receive_buffer_size, bool pass_credentials) {
  ErrnoResult<int> created = uevent_create_socket(receive_buffer_size, pass_credentials);
  if (!created.ok()) {
    return created;
  }
  ErrnoStatus bound = uevent_bind(created.value());
  if (bound != 0) {
    return CloseWith(created.value(), bound);
  }
  return created;
}

ErrnoResult<Received> uevent_kernel_recv(int socket, std::span<uint8_t> buffer,
                                         bool require_group) {
  sockaddr_nl sender{};
  // Room for exactly one credentials message; a further control message does not fit and sets
  // MSG_CTRUNC. The alignment is needed because the bytes are read as a cmsghdr.
  alignas(cmsghdr) uint8_t control[CMSG_SPACE(sizeof(ucred))];
  iovec io{buffer.data(), buffer.size()};
  msghdr message{};
  message.msg_name = &sender;
  message.msg_namelen = sizeof(sender);
  message.msg_iov = &io;
  message.msg_iovlen = 1;
  message.msg_control = control;
  message.msg_controllen = sizeof(control);

  ssize_t received;
  do {
    received = recvmsg(socket, &message, 0);
  } while (received < 0 && errno == EINTR);
  if (received < 0) {
    return Refuse(buffer, errno);
  }
  // Tested before the credentials, since truncation may have cut them; callers then get ENOBUFS
  // instead of EIO.
  if ((message.msg_flags & MSG_CTRUNC) != 0) {
    return Refuse(buffer, ENOBUFS);
  }
  cmsghdr* header = CMSG_FIRSTHDR(&message);
  if (header == nullptr || header->cmsg_level != SOL_SOCKET ||
      header->cmsg_type != SCM_CREDENTIALS) {
    return Refuse(buffer, EIO);
  }
  ucred credentials;
  // Copied out because CMSG_DATA is not guaranteed to be aligned for ucred. The uid is only handed
  // to the caller; no check here depends on it.
  std::memcpy(&credentials, CMSG_DATA(header), sizeof(credentials));
  // Only the kernel sends with netlink pid 0.
  if (sender.nl_pid != 0) {
    return Refuse(buffer, EIO);
  }
  // A sender address without groups means the message was addressed to this socket alone.
  if (require_group && sender.nl_groups == 0) {
    return Refuse(buffer, EIO);
  }
  return Received{static_cast<size_t>(received), credentials.uid};
}

ErrnoResult<size_t> uevent_kernel_multicast_recv(int socket, std::span<uint8_t> buffer) {
  ErrnoResult<Received> received = uevent_kernel_recv(socket, buffer, /*require_group=*/true);
  if (!received.ok()) {
    return ErrnoResult<size_t>::Error(received.error());
  }
  return received.value().length;
}

ErrnoResult<Received> uevent_kernel_multicast_uid_recv(int socket, std::span<uint8_t> buffer) {
  return uevent_kernel_recv(socket, buffer, /*require_group=*/true);
}

}  // namespace uevent_raw
