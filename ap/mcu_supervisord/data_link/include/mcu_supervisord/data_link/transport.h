#pragma once

// Transports move a data link's datagrams between the link and the MCU link
// driver's channel node. Each runs one thread per link; every callback of
// the link, and through it of the link's client, runs on that thread.

#include <sys/types.h>

#include <cstddef>

#include "pw_bytes/span.h"
#include "pw_string/string.h"
#include "vek/shared/data_link/datagram.h"

namespace vek::shared::data_link {

class Transport {
 public:
  // A false result from any callback makes the transport close.
  class Client {
   public:
    virtual ~Client() = default;
    virtual bool HandleRequestReadEnqueuedData() = 0;
    virtual bool HandleRequestWriteEnqueuedData() = 0;
    virtual bool HandleOpen() = 0;
    virtual void HandleClose() = 0;
  };

  virtual ~Transport() = default;

  virtual void Open(Client& client) = 0;
  virtual void Close() = 0;
  // Ask for a HandleRequestRead/WriteEnqueuedData call on the transport's
  // thread; callable from any thread.
  virtual void RequestReadEnqueuedData() = 0;
  virtual void RequestWriteEnqueuedData() = 0;
  // One write of `data` to the node: the bytes written, 0 when the node is
  // not open, or -1 with errno set.
  virtual ssize_t Write(pw::span<const std::byte> data) = 0;
  // Reads what the node holds and hands it to the client; false asks the
  // transport to close.
  virtual bool ReadReceivedData() = 0;
  virtual const char* logging_name() const = 0;
};

using Datagram = pw::InlineBasicString<std::byte, kMaxDatagramSize>;

// A transport that delivers single datagrams of at most 255 bytes.
class PellakTransport : public virtual Transport {
 public:
  class Client : public Transport::Client {
   public:
    virtual bool HandleReceivedDatagram(Datagram&& datagram) = 0;
  };
};

}  // namespace vek::shared::data_link
