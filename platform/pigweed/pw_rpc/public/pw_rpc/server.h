#pragma once

// The server side of the RPC framework: services of synchronous unary
// methods, registered on a server that answers request packets arriving on
// its channels. Requests and responses use the one packet format and the
// one id hashing shared with the client (pw_rpc/internal/packet.h,
// pw_rpc/channel.h).

#include <cstddef>
#include <cstdint>

#include "pw_bytes/span.h"
#include "pw_rpc/channel.h"
#include "pw_rpc/internal/lock.h"
#include "pw_rpc/service.h"
#include "pw_span/span.h"
#include "pw_status/status.h"
#include "pw_sync/mutex.h"
#include "vek/shared/refusal_log.h"

namespace pw::rpc {

class Server {
 public:
  // Largest encoded response packet, and largest response payload.
  static constexpr size_t kEncodingBufferSizeBytes = 1024;

  // `channels` are the server's channel slots: assigned ones serve at once,
  // unassigned ones (id 0) are filled by OpenChannel.
  explicit Server(span<Channel> channels) : channels_(channels) {}
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // ALREADY_EXISTS when the id is open, RESOURCE_EXHAUSTED when no slot is
  // free, INVALID_ARGUMENT for id 0.
  Status OpenChannel(uint32_t id, ChannelOutput& output);
  // NOT_FOUND when the id is not open.
  Status CloseChannel(uint32_t id);

  // Registering a service twice, or two services with one id, is a
  // programming error.
  void RegisterService(Service& service);
  // False when the service was not registered.
  bool UnregisterService(Service& service);
  bool IsServiceRegistered(const Service& service) const;

  // Handles one received packet: a request runs its method at once, on the
  // caller's thread, and the response (or the error packet) goes out on the
  // packet's channel before this returns. DATA_LOSS for bytes that are no
  // packet or carry no channel, INVALID_ARGUMENT for a packet a client must
  // take, UNAVAILABLE for a channel that is not open. A request for an
  // unknown service or method is answered with NOT_FOUND and returns OK.
  Status ProcessPacket(ConstByteSpan data);

  // Packets refused since start-up: bytes that are no packet, a packet
  // without a channel, of a kind a client must take, or for a channel that
  // is not open. Their log lines are limited to the first and one a minute.
  uint32_t refused_packets() const { return refused_.total(); }

 private:
  Channel* FindChannel(uint32_t id) PW_RPC_LOCKED;
  Service* FindService(uint32_t id) PW_RPC_LOCKED;

  span<Channel> channels_;
  Service* services_ = nullptr;
  // One request is processed at a time; it owns the buffers below.
  pw::sync::Mutex processing_;
  vek::shared::RefusalLog refused_;
  std::byte payload_buffer_[kEncodingBufferSizeBytes];
  std::byte encoding_buffer_[kEncodingBufferSizeBytes];
};

}  // namespace pw::rpc
