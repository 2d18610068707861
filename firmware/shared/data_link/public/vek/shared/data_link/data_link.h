#pragma once

// The interface every data link offers its user, on both processors: a
// session with the peer, one packet written and one read at a time, and
// results reported through the client's callbacks.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "pw_bytes/span.h"
#include "pw_multibuf/multibuf.h"
#include "pw_result/result.h"
#include "pw_status/status.h"

namespace vek::shared::data_link {

class DataLink {
 public:
  class Client {
   public:
    virtual ~Client() = default;
    // True once per session when the handshake completes; false once when
    // the link closes.
    virtual void HandleConnectionStatus(bool connected) = 0;
    // One received packet (the start of the posted buffer and the packet's
    // size), or ABORTED for a posted read that a close cancelled.
    virtual void HandleReadResult(pw::Result<pw::ByteSpan> result) = 0;
    // OK once the whole packet has been sent, or ABORTED when a close cut it.
    virtual void HandleWriteResult(pw::Status status) = 0;
  };

  virtual ~DataLink() = default;

  // The transmit size agreed with the peer; empty until a session exists.
  virtual std::optional<uint32_t> connection_max_transmit_packet_size_bytes() const = 0;
  // The local receive limit (0 for a link that does not receive).
  virtual size_t max_receive_packet_size_bytes() const = 0;

  virtual void Open(Client& client) = 0;
  virtual void Close() = 0;
  // A buffer of exactly `size` bytes lent from the link's transmit storage;
  // empty while the link has no session.
  virtual std::optional<pw::multibuf::MultiBuf> GetWriteBuffer(size_t size) = 0;
  // Sends a buffer lent by GetWriteBuffer; UNAVAILABLE without a session.
  virtual pw::Status Write(pw::multibuf::MultiBuf&& buffer) = 0;
  // Posts `buffer` for the next packet; UNAVAILABLE when the link is closed.
  virtual pw::Status Read(pw::ByteSpan buffer) = 0;
  // Waits, at most `limit`, until the peer has taken every packet written
  // on this session so far (not on the link's own thread). False when the
  // peer did not say so in time, or when the link cannot tell (the
  // default).
  virtual bool WaitUntilDelivered(std::chrono::milliseconds limit) {
    (void)limit;
    return false;
  }
};

}  // namespace vek::shared::data_link
