/*
 * Decodes received packets, runs the method they name and sends the reply through the output of
 * the channel they came in on. Two locks divide the work: `rpc_lock` guards the channel table and
 * the service list, while `processing_` lets one packet at a time use the payload and encoding
 * buffers. ProcessPacket takes `processing_` first and holds `rpc_lock` just for the lookups, so
 * the method and the sending run without it. Channels must be open and services registered before
 * requests for them can be answered.
 */
#include "pw_rpc/server.h"

#include <mutex>

#include "pw_assert/check.h"
#include "pw_chrono/system_clock.h"
#include "pw_log/log.h"

namespace pw::rpc {

using internal::Packet;
using internal::PacketType;
using internal::rpc_lock;

namespace {

auto Now() { return pw::chrono::SystemClock::now().time_since_epoch(); }

}  // namespace

// Takes no lock itself: ProcessPacket calls it with `rpc_lock` held. A slot with an id but no
// output is passed over, as nothing could be sent through it.
Channel* Server::FindChannel(uint32_t id) {
  for (Channel& channel : channels_) {
    if (channel.assigned() && channel.output_ != nullptr && channel.id_ == id) return &channel;
  }
  return nullptr;
}

// Takes no lock either; RegisterService and ProcessPacket both hold `rpc_lock` around it.
Service* Server::FindService(uint32_t id) {
  for (Service* service = services_; service != nullptr; service = service->next_) {
    if (service->id() == id) return service;
  }
  return nullptr;
}

// The table keeps a pointer to `output`, so the output must live as long as its channel is open.
// The number of slots is fixed by the array the server was given.
Status Server::OpenChannel(uint32_t id, ChannelOutput& output) {
  // This id marks a free slot, so a channel opened under it would look unassigned.
  if (id == Channel::kUnassignedChannelId) return Status::InvalidArgument();
  std::lock_guard lock(rpc_lock());
  // The whole table is searched for the id before a slot is taken. With slots {free, 22}, a single
  // pass opening 22 would fill the first slot and leave two channels with one id.
  for (Channel& channel : channels_) {
    if (channel.assigned() && channel.id_ == id) return Status::AlreadyExists();
  }
  for (Channel& channel : channels_) {
    if (!channel.assigned()) {
      channel = Channel(id, &output);
      return OkStatus();
    }
  }
  return Status::ResourceExhausted();
}

Status Server::CloseChannel(uint32_t id) {
  std::lock_guard lock(rpc_lock());
  for (Channel& channel : channels_) {
    if (channel.assigned() && channel.id_ == id) {
      // A default Channel is unassigned, which makes the slot available to the next OpenChannel.
      channel = Channel();
      return OkStatus();
    }
  }
  return Status::NotFound();
}

// Links the service itself into the list, without copying or allocating, so it must stay alive
// until it is unregistered. Both misuses below are fatal rather than returned.
void Server::RegisterService(Service& service) {
  std::lock_guard lock(rpc_lock());
  // A service has a single `next_` link, so adding it a second time would corrupt the list.
  PW_CHECK(!service.registered_, "RPC service 0x%08x registered twice",
           static_cast<unsigned>(service.id()));
  // FindService returns the first match, so a second service with this id could never be reached.
  PW_CHECK(FindService(service.id()) == nullptr, "Two RPC services with id 0x%08x",
           static_cast<unsigned>(service.id()));
  service.registered_ = true;
  // Appended, so services are searched in registration order.
  Service** link = &services_;
  while (*link != nullptr) link = &(*link)->next_;
  // `link` now points at the null link that ends the list: `services_` itself when the list is
  // empty, otherwise the last service's `next_`. The empty list therefore needs no case of its
  // own.
  service.next_ = nullptr;
  *link = &service;
}

// Returns false, changing nothing, when the service is not in this server's list.
bool Server::UnregisterService(Service& service) {
  std::lock_guard lock(rpc_lock());
  for (Service** link = &services_; *link != nullptr; link = &(*link)->next_) {
    if (*link == &service) {
      *link = service.next_;
      // Resetting the link and the flag lets the service be registered again.
      service.next_ = nullptr;
      service.registered_ = false;
      return true;
    }
  }
  return false;
}

bool Server::IsServiceRegistered(const Service& service) const {
  std::lock_guard lock(rpc_lock());
  return service.registered_;
}

// A status other than OK means the packet was refused before any method ran. Once a request is
// accepted the result is OK, even if the method is unknown, fails or its reply cannot be sent:
// such failures go to the client in the reply or to the log.
Status Server::ProcessPacket(ConstByteSpan data) {
  Result<Packet> decoded = Packet::FromBuffer(data);
  if (!decoded.ok()) {
    VEK_LOG_REFUSAL(refused_, Now(), PW_LOG_WARN,
                    "RPC server received a malformed packet (%u bytes)",
                    static_cast<unsigned>(data.size()));
    return Status::DataLoss();
  }
  const Packet& packet = *decoded;
  // Zero fields are left out of the encoding, so a packet that lacks a channel id still decodes
  // and has to be caught here.
  if (packet.channel_id() == Channel::kUnassignedChannelId) {
    VEK_LOG_REFUSAL(refused_, Now(), PW_LOG_WARN, "RPC server received a packet without a channel");
    return Status::DataLoss();
  }
  if (packet.type() != PacketType::kRequest && packet.type() != PacketType::kClientError) {
    VEK_LOG_REFUSAL(refused_, Now(), PW_LOG_WARN, "RPC server received a packet of type %u",
                    static_cast<unsigned>(packet.type()));
    return Status::InvalidArgument();
  }

  // Held until return, because the method writes to `payload_buffer_` and the reply is encoded in
  // `encoding_buffer_`. A method must not feed another packet to this server while it runs.
  std::lock_guard processing(processing_);
  ChannelOutput* output = nullptr;
  Service* service = nullptr;
  const Method* method = nullptr;
  {
    std::lock_guard lock(rpc_lock());
    Channel* channel = FindChannel(packet.channel_id());
    if (channel == nullptr) {
      VEK_LOG_REFUSAL(refused_, Now(), PW_LOG_WARN,
                      "RPC server received a packet for channel %u, "
                      "which is not open",
                      static_cast<unsigned>(packet.channel_id()));
      return Status::Unavailable();
    }
    output = channel->output_;
    service = FindService(packet.service_id());
    // `method` stays null both for an unknown service and for an unknown method, and both get the
    // same answer below.
    if (service != nullptr) method = service->FindMethod(packet.method_id());
  }
  // Every method finishes within its request, so a client error (a call
  // the client cancelled) has nothing left to stop.
  if (packet.type() == PacketType::kClientError) return OkStatus();

  const auto send = [&](const Packet& reply) {
    const Status status = internal::EncodeAndSendPacket(*output, reply, encoding_buffer_);
    if (!status.ok()) {
      PW_LOG_WARN("RPC server failed to send a %u-byte payload on channel %u: %s",
                  static_cast<unsigned>(reply.payload().size()),
                  static_cast<unsigned>(reply.channel_id()), status.str());
    }
    return status;
  };
  // Repeats the request's ids, without which the client could not match the error to its call.
  const auto error = [&](Status status) {
    return Packet(PacketType::kServerError, packet.channel_id(), packet.service_id(),
                  packet.method_id(), packet.call_id(), {}, status);
  };

  if (method == nullptr) {
    send(error(Status::NotFound())).IgnoreError();
    return OkStatus();
  }
  // The response payload must leave room for the packet around it.
  const ByteSpan response_buffer(payload_buffer_,
                                 sizeof(payload_buffer_) - Packet::kMaxEncodedSizeWithoutPayload);
  // A status the method returns travels in an ordinary response together with its payload;
  // kServerError is kept for failures of the server itself.
  const MethodResult result = method->Invoke(*service, packet.payload(), response_buffer);
  // The size is the method's own claim. A larger one would make the response read beyond the
  // buffer, and the method may already have written there, so the server stops.
  PW_CHECK(result.response_size <= response_buffer.size(),
           "RPC method 0x%08x wrote past its response buffer",
           static_cast<unsigned>(packet.method_id()));
  const Packet response(PacketType::kResponse, packet.channel_id(), packet.service_id(),
                        packet.method_id(), packet.call_id(),
                        ConstByteSpan(payload_buffer_, result.response_size), result.status);
  // Just this failure gets a second attempt, since an error packet has no payload and may fit
  // where the response did not. Other send failures are merely logged.
  if (send(response).IsResourceExhausted()) {
    // Too large for the channel: the caller still learns that its call
    // failed instead of waiting for an answer that never comes.
    send(error(Status::ResourceExhausted())).IgnoreError();
  }
  return OkStatus();
}

}  // namespace pw::rpc
