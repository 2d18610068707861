/*
 * Client side of unary RPCs. InvokeUnary() links the caller's receiver into the client's list and
 * sends a request; ProcessPacket() matches an incoming packet to that receiver, unlinks it and
 * runs one of its handlers. One lock guards channels, call lists and the encoding buffer across
 * all clients. Handlers are moved out under the lock and run after it is released, so they may
 * call back into the client.
 */
#include "pw_rpc/client.h"

#include <mutex>
#include <utility>

#include "pw_chrono/system_clock.h"
#include "pw_log/log.h"

namespace pw::rpc {
namespace internal {

// The function-local static is constructed on first use, so it is ready even for callers running
// during static initialization.
pw::sync::Mutex& rpc_lock() {
  static pw::sync::Mutex lock;
  return lock;
}

}  // namespace internal

using internal::Packet;
using internal::PacketType;
using internal::rpc_lock;

// Taking the lock means a receiver cannot disappear while another thread is using it from the
// list.
RawUnaryReceiver::~RawUnaryReceiver() {
  std::lock_guard lock(rpc_lock());
  Unregister();
}

bool RawUnaryReceiver::active() const {
  std::lock_guard lock(rpc_lock());
  return client_ != nullptr;
}

// Must be called with rpc_lock() held. Walking the links rather than the nodes lets the head and
// later entries be removed the same way. An inactive receiver is left as it is.
void RawUnaryReceiver::Unregister() {
  if (client_ == nullptr) return;
  for (RawUnaryReceiver** link = &client_->calls_; *link != nullptr; link = &(*link)->next_) {
    if (*link == this) {
      *link = next_;
      break;
    }
  }
  client_ = nullptr;
  next_ = nullptr;
}

Client::~Client() {
  // Remaining calls are detached without running their handlers; afterwards their receivers no
  // longer point at this client.
  std::lock_guard lock(rpc_lock());
  while (calls_ != nullptr) calls_->Unregister();
}

Client::Channel* Client::FindChannel(uint32_t id) {
  for (Channel& channel : channels_) {
    // A null output marks a free slot, so its id must not be matched.
    if (channel.output != nullptr && channel.id == id) return &channel;
  }
  return nullptr;
}

Status Client::OpenChannel(uint32_t id, ChannelOutput& output) {
  if (id == 0) return Status::InvalidArgument();
  std::lock_guard lock(rpc_lock());
  if (FindChannel(id) != nullptr) return Status::AlreadyExists();
  for (Channel& channel : channels_) {
    if (channel.output == nullptr) {
      channel.id = id;
      channel.output = &output;
      return OkStatus();
    }
  }
  return Status::ResourceExhausted();
}

Status Client::CloseChannel(uint32_t id) {
  // Aborted calls are told one at a time, each with the lock released.
  {
    std::lock_guard lock(rpc_lock());
    Channel* channel = FindChannel(id);
    if (channel == nullptr) return Status::NotFound();
    *channel = Channel{};
  }
  // The search restarts from the head on each pass because the list may change while the lock is
  // released for a handler.
  for (;;) {
    RawUnaryReceiver::ErrorFunction on_error;
    {
      std::lock_guard lock(rpc_lock());
      RawUnaryReceiver* call = calls_;
      while (call != nullptr && call->channel_id_ != id) call = call->next_;
      if (call == nullptr) break;
      on_error = std::move(call->on_error_);
      call->Unregister();
    }
    if (on_error) on_error(Status::Aborted());
  }
  return OkStatus();
}

// Needs the lock held, as all sends share encoding_buffer_.
Status Client::SendPacket(Channel& channel, const Packet& packet) {
  return internal::EncodeAndSendPacket(*channel.output, packet, encoding_buffer_);
}

// A match needs all four ids. Unlinking the call here means a repeated response finds nothing, so
// a call completes at most once.
RawUnaryReceiver* Client::TakeCall(uint32_t channel_id, uint32_t service_id, uint32_t method_id,
                                   uint32_t call_id) {
  for (RawUnaryReceiver* call = calls_; call != nullptr; call = call->next_) {
    if (call->channel_id_ == channel_id && call->service_id_ == service_id &&
        call->method_id_ == method_id && call->call_id_ == call_id) {
      call->Unregister();
      return call;
    }
  }
  return nullptr;
}

Status Client::InvokeUnary(RawUnaryReceiver& call, uint32_t channel_id, uint32_t service_id,
                           uint32_t method_id, ConstByteSpan request,
                           RawUnaryReceiver::CompletionFunction on_completed,
                           RawUnaryReceiver::ErrorFunction on_error) {
  Status status;
  {
    std::lock_guard lock(rpc_lock());
    call.Unregister();  // a call object starts over
    Channel* channel = FindChannel(channel_id);
    if (channel == nullptr) {
      status = Status::FailedPrecondition();
    } else {
      call.client_ = this;
      call.channel_id_ = channel_id;
      call.service_id_ = service_id;
      call.method_id_ = method_id;
      call.call_id_ = next_call_id_++;
      // Zero is skipped when the counter wraps around.
      if (next_call_id_ == 0) next_call_id_ = 1;
      call.on_completed_ = std::move(on_completed);
      call.on_error_ = std::move(on_error);
      call.next_ = calls_;
      // The call is linked before sending, and the lock stays held throughout, so even an
      // immediate response on another thread finds it complete.
      calls_ = &call;
      status = SendPacket(*channel, Packet(PacketType::kRequest, channel_id, service_id, method_id,
                                           call.call_id_, request));
      if (!status.ok()) {
        // Takes the handler back from the call so that it can run below, outside the lock. When
        // the channel was missing, on_error was never moved and is still usable.
        on_error = std::move(call.on_error_);
        call.Unregister();
      }
    }
  }
  if (!status.ok() && on_error) on_error(status);
  return status;
}

Status Client::ProcessPacket(ConstByteSpan data) {
  Result<Packet> result = Packet::FromBuffer(data);
  if (!result.ok()) {
    VEK_LOG_REFUSAL(refused_, pw::chrono::SystemClock::now().time_since_epoch(), PW_LOG_WARN,
                    "RPC client received a malformed packet (%u bytes)",
                    static_cast<unsigned>(data.size()));
    return Status::DataLoss();
  }
  const Packet& packet = *result;
  if (packet.type() != PacketType::kResponse && packet.type() != PacketType::kServerError) {
    return Status::InvalidArgument();
  }
  RawUnaryReceiver::CompletionFunction on_completed;
  RawUnaryReceiver::ErrorFunction on_error;
  {
    std::lock_guard lock(rpc_lock());
    Channel* channel = FindChannel(packet.channel_id());
    if (channel == nullptr) return Status::Unavailable();
    RawUnaryReceiver* call =
        TakeCall(packet.channel_id(), packet.service_id(), packet.method_id(), packet.call_id());
    // A packet nobody waits for (a late answer to an abandoned call) is
    // dropped: the connection carries one packet at a time, so the client
    // does not answer it.
    if (call == nullptr) return Status::FailedPrecondition();
    // Once the lock is released the receiver's owner may destroy or reuse it, so the handlers are
    // moved into locals and call is not touched again.
    on_completed = std::move(call->on_completed_);
    on_error = std::move(call->on_error_);
  }
  if (packet.type() == PacketType::kResponse) {
    if (on_completed) on_completed(packet.payload(), packet.status());
  } else if (on_error) {
    // A server error goes only to on_error, while a response goes to on_completed even if its
    // status is not OK.
    on_error(packet.status());
  }
  return OkStatus();
}

}  // namespace pw::rpc
