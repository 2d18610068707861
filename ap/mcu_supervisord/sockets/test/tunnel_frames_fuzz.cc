// Bytes a client writes to "mcu_rpc", split into frames for an open link
// that takes every packet; the link's answers come back as frames.
#include <android/log.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <optional>

#include "fake_data_link.h"
#include "mcu_supervisord/sockets/data_link_socket_tunnel.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool muted = (__android_log_set_minimum_priority(ANDROID_LOG_SILENT), true);
  (void)muted;
  // Longer inputs are skipped, which bounds the work of one run.
  if (size > 60000) return 0;
  using mcu_supervisord::internal::DataLinkSocketConnection;
  mcu_supervisord::IoLoop loop;
  mcu_supervisord::testing::FakeDataLink link;
  int fds[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) return 0;
  {
    DataLinkSocketConnection connection(loop,
                                        std::make_unique<mcu_supervisord::testing::FakeLoan>(link));
    connection.Init(fds[1]);
    link.Connect(true);
    size_t offset = 0;
    while (offset < size && !connection.Ended() &&
           connection.link_state() == DataLinkSocketConnection::LinkState::kOpen) {
      // The data picks its own piece length, 1 to 97 bytes: a byte of 200 gives 1 + 200 % 97 = 7,
      // cut to what is left.
      const size_t piece = std::min<size_t>(size - offset, 1 + data[offset] % 97);
      if (send(fds[0], data + offset, piece, MSG_DONTWAIT | MSG_NOSIGNAL) <= 0) break;
      offset += piece;
      // Called directly instead of through the loop, so each piece is handled before the next is
      // sent.
      connection.HandleSocketEvent(EPOLLIN);
      if (!link.written.empty()) {
        // Echoes the forwarded packet as the MCU's answer.
        link.Deliver(std::string(reinterpret_cast<const char*>(link.written.back().data()),
                                 link.written.back().size()));
        char sink[1024];
        // Empties the client's end so that answers don't pile up in the socket.
        while (recv(fds[0], sink, sizeof(sink), MSG_DONTWAIT) > 0) {
        }
        // Cleared before the write is completed, because completion can forward a waiting frame at
        // once and that frame must stay in written for the next round.
        link.written.clear();
        connection.HandleWriteResult(pw::OkStatus());
      }
    }
    // A connection that has asked for a close still waits for the link to confirm it; that is
    // delivered here, before the scope destroys the connection.
    if (connection.link_state() == DataLinkSocketConnection::LinkState::kClosePending) {
      link.Connect(false);
    }
  }
  close(fds[0]);
  return 0;
}
