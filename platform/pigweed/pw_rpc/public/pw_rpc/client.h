#pragma once

// The client side of the RPC framework: channels opened on outputs, unary
// calls, and the processing of the packets that answer them. The channel
// table and the calls in flight are guarded by the framework's global lock
// (internal::rpc_lock()); callbacks run with the lock released.

#include <cstddef>
#include <cstdint>

#include "pw_bytes/span.h"
#include "pw_function/function.h"
#include "pw_rpc/channel.h"
#include "pw_rpc/internal/lock.h"
#include "pw_status/status.h"
#include "vek/shared/refusal_log.h"

namespace pw::rpc {

class Client;

// One unary call in flight. Exactly one of the callbacks runs, once: the
// response with its payload and status, or the error (the server's error,
// ABORTED when the channel closes, or the failure to send the request).
// Destroying an unfinished call abandons it: no callback follows.
class RawUnaryReceiver {
 public:
  using CompletionFunction = pw::Function<void(ConstByteSpan, Status), 4 * sizeof(void*)>;
  using ErrorFunction = pw::Function<void(Status), 4 * sizeof(void*)>;

  RawUnaryReceiver() = default;
  ~RawUnaryReceiver();
  RawUnaryReceiver(const RawUnaryReceiver&) = delete;
  RawUnaryReceiver& operator=(const RawUnaryReceiver&) = delete;

  bool active() const;
  uint32_t channel_id() const { return channel_id_; }

 private:
  friend class Client;
  void Unregister() PW_RPC_LOCKED;

  Client* client_ = nullptr;  // set while the call is in flight
  RawUnaryReceiver* next_ = nullptr;
  uint32_t channel_id_ = 0;
  uint32_t service_id_ = 0;
  uint32_t method_id_ = 0;
  uint32_t call_id_ = 0;
  CompletionFunction on_completed_;
  ErrorFunction on_error_;
};

class Client {
 public:
  static constexpr size_t kMaxChannels = 4;

  // `encoding_buffer` holds each outgoing packet while it is sent.
  explicit Client(ByteSpan encoding_buffer) : encoding_buffer_(encoding_buffer) {}
  ~Client();
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  // ALREADY_EXISTS when the id is open, RESOURCE_EXHAUSTED when the table is
  // full, INVALID_ARGUMENT for id 0.
  Status OpenChannel(uint32_t id, ChannelOutput& output);
  // NOT_FOUND when the id is not open. Calls in flight on it end with
  // ABORTED.
  Status CloseChannel(uint32_t id);

  // Hands a received packet to the call it answers. DATA_LOSS for bytes that
  // are no packet, INVALID_ARGUMENT for a packet a server must take,
  // UNAVAILABLE for a closed channel, FAILED_PRECONDITION when no call waits
  // for it.
  Status ProcessPacket(ConstByteSpan data);

  // Received bytes that were no packet, since start-up. Their log lines are
  // limited to the first and one a minute.
  uint32_t refused_packets() const { return refused_.total(); }

  // Starts a unary call; `call` must stay alive until a callback has run or
  // it is destroyed. Returns the status of sending the request; on failure
  // `on_error` has run with it (FAILED_PRECONDITION for a closed channel,
  // RESOURCE_EXHAUSTED for a request larger than the output's MTU).
  Status InvokeUnary(RawUnaryReceiver& call, uint32_t channel_id, uint32_t service_id,
                     uint32_t method_id, ConstByteSpan request,
                     RawUnaryReceiver::CompletionFunction on_completed,
                     RawUnaryReceiver::ErrorFunction on_error);

 private:
  friend class RawUnaryReceiver;
  struct Channel {
    uint32_t id = 0;
    ChannelOutput* output = nullptr;
  };

  Channel* FindChannel(uint32_t id) PW_RPC_LOCKED;
  Status SendPacket(Channel& channel, const internal::Packet& packet) PW_RPC_LOCKED;
  RawUnaryReceiver* TakeCall(uint32_t channel_id, uint32_t service_id, uint32_t method_id,
                             uint32_t call_id) PW_RPC_LOCKED;

  ByteSpan encoding_buffer_;
  Channel channels_[kMaxChannels];
  RawUnaryReceiver* calls_ = nullptr;
  vek::shared::RefusalLog refused_;
  uint32_t next_call_id_ = 1;
};

}  // namespace pw::rpc
