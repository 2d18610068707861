#pragma once

// Doubles of the wear-comms service's tests and fuzz targets: a router that
// keeps posts until the test dispatches them, a socket manager that records
// writes and closes, and the host's end of the host link, which keeps every
// nanoapp message written to it.

#include <cstdint>
#include <deque>
#include <initializer_list>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "chre/host_link/host_link_runtime.h"
#include "chre/host_link/host_transport.h"
#include "chre/platform/shared/host_protocol_chre.h"
#include "pb_decode.h"
#include "pw_sync/interrupt_spin_lock.h"
#include "vek/mf_services/socket_manager/socket_manager_interface.h"
#include "vek/msgframework/service.h"
#include "wcomms.pb.h"

namespace vek::mf_services::wear_comms_offload::testing {

using msgframework::Message;

// Posts may come from any thread (a nanoapp's sends come from the context
// hub's); Run dispatches on the caller's.
class LoopbackRouter final : public msgframework::VirtualRouter {
 public:
  pw::Status DoPost(ServiceId destination, ServiceId, Message* message) override {
    if (refuse) return pw::Status::ResourceExhausted();
    std::lock_guard lock(mutex_);
    posts.push_back({destination, *message});
    return pw::OkStatus();
  }
  const char* GetServiceName(ServiceId) const override { return "test"; }
  pw::sync::InterruptSpinLock& lock() override { return lock_; }

  void Run(std::initializer_list<msgframework::Service*> services) {
    while (true) {
      std::pair<ServiceId, Message> next;
      {
        std::lock_guard lock(mutex_);
        if (posts.empty()) return;
        next = std::move(posts.front());
        posts.pop_front();
      }
      for (msgframework::Service* service : services) {
        if (service->Id() == next.first) service->Dispatch(&next.second);
      }
    }
  }
  void Clear() {
    std::lock_guard lock(mutex_);
    posts.clear();
  }

  std::deque<std::pair<ServiceId, Message>> posts;
  bool refuse = false;

 private:
  std::mutex mutex_;
  pw::sync::InterruptSpinLock lock_;
};

class RecordingSocketManager final : public socket_manager::SocketManagerInterface {
 public:
  pw::Status StartSocketOffload(StartSocketOffloadParams&&) override { return pw::OkStatus(); }
  pw::Status SocketWriteRequest(SocketWriteRequestParameters&& params) override {
    std::optional<pw::ByteSpan> bytes = params.payload.ContiguousSpan();
    const auto* data = reinterpret_cast<const uint8_t*>(bytes->data());
    writes.emplace_back(data, data + bytes->size());
    last_write = std::move(params.payload);
    return pw::OkStatus();
  }
  pw::Status SocketClose(const SocketCloseParameters& params) override {
    closes.push_back(params.socket_id);
    return pw::OkStatus();
  }
  std::vector<std::vector<uint8_t>> writes;
  std::optional<pw::multibuf::MultiBuf> last_write;
  std::vector<uint64_t> closes;
};

// One nanoapp message the host received.
struct HostMessage {
  uint64_t app_id;
  uint32_t type;
  uint16_t host_endpoint;
  std::vector<uint8_t> bytes;
};

class RecordingHost final : public ::chre::HostTransport {
 public:
  pw::Status Start(ReceiveFunction&& receive) override {
    receive_ = std::move(receive);
    return pw::OkStatus();
  }
  pw::Status Write(uint32_t, std::span<const uint8_t> data, bool) override {
    const auto* container = ::chre::fbs::GetMessageContainer(data.data());
    if (container->message_type() == ::chre::fbs::ChreMessage::NanoappMessage) {
      const auto* message = container->message_as_NanoappMessage();
      std::lock_guard lock(mutex_);
      messages_.push_back(
          {message->app_id(), message->message_type(), message->host_endpoint(),
           std::vector<uint8_t>(message->message()->begin(), message->message()->end())});
    }
    return pw::OkStatus();
  }
  std::vector<HostMessage> Take() {
    std::lock_guard lock(mutex_);
    return std::exchange(messages_, {});
  }

  // The process's host link, started on this host once.
  static RecordingHost& Get() {
    static RecordingHost* host = [] {
      auto* created = new RecordingHost();
      ::chre::startHostLinkOn(*created);
      return created;
    }();
    return *host;
  }

 private:
  ReceiveFunction receive_;
  std::mutex mutex_;
  std::vector<HostMessage> messages_;
};

// The status of an OffloadStatusUpdate event; none for other events.
inline std::optional<wcomms_OffloadStatusUpdate> StatusUpdateOf(const HostMessage& message) {
  wcomms_OffloadEventMessage event = wcomms_OffloadEventMessage_init_zero;
  pb_istream_t stream = pb_istream_from_buffer(message.bytes.data(), message.bytes.size());
  if (!pb_decode(&stream, wcomms_OffloadEventMessage_fields, &event) ||
      event.which_message != wcomms_OffloadEventMessage_status_update_tag) {
    return std::nullopt;
  }
  return event.message.status_update;
}

}  // namespace vek::mf_services::wear_comms_offload::testing
