// The application processor's side of the "ChreMsg" server for test
// programs: host-protocol requests sent in requests of type 6 and the hub's
// top-level type-6 messages collected as they arrive.
#pragma once

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "host_messages_generated.h"
#include "vud/vud_msg.h"
#include "vud_tool/channel_client.h"

namespace vek::e2e::chremsg {

using namespace std::chrono_literals;
namespace fbs = ::chre::fbs;
using Bytes = std::vector<uint8_t>;
using vek::vud_tool::ChannelClient;

inline constexpr int32_t kChreHostMsgType = static_cast<int32_t>(vud::VudMsgType::ChreHostMsg);
inline constexpr uint16_t kClientId = 42;

// Top-level host-protocol messages from the hub, in arrival order.
class Inbox {
 public:
  void Add(int32_t type, const Bytes& data) {
    if (type != kChreHostMsgType) return;
    std::lock_guard lock(mutex_);
    messages_.push_back(data);
    arrived_.notify_all();
  }
  // The next verified message, whatever its type; false after `limit`.
  bool NextAny(Bytes* out, std::chrono::milliseconds limit = 20s) {
    std::unique_lock lock(mutex_);
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (true) {
      while (!messages_.empty()) {
        Bytes bytes = std::move(messages_.front());
        messages_.pop_front();
        flatbuffers::Verifier verifier(bytes.data(), bytes.size());
        if (!fbs::VerifyMessageContainerBuffer(verifier)) continue;
        *out = std::move(bytes);
        return true;
      }
      if (arrived_.wait_until(lock, deadline) == std::cv_status::timeout && messages_.empty()) {
        return false;
      }
    }
  }
  // The next message of `type` (others before it are skipped); each wait
  // for a message is bounded by `limit`.
  bool Next(fbs::ChreMessage type, Bytes* out, std::chrono::milliseconds limit = 20s) {
    while (NextAny(out, limit)) {
      if (fbs::GetMessageContainer(out->data())->message_type() == type) return true;
    }
    return false;
  }

 private:
  std::mutex mutex_;
  std::condition_variable arrived_;
  std::deque<Bytes> messages_;
};

template <typename Make>
Bytes HostRequest(fbs::ChreMessage type, Make make) {
  flatbuffers::FlatBufferBuilder builder(128);
  auto offset = make(builder);
  const fbs::HostAddress address(kClientId);
  builder.Finish(fbs::CreateMessageContainer(builder, type, offset.Union(), &address));
  return Bytes(builder.GetBufferPointer(), builder.GetBufferPointer() + builder.GetSize());
}

// Sends one request; true when it was acknowledged as the hub does.
inline bool Send(ChannelClient& client, int32_t server, const char* what, const Bytes& request) {
  const vek::vud_tool::Response r = client.Call(server, kChreHostMsgType, request);
  const bool acked = r.err == vud::kErrNone && r.resp_type == kChreHostMsgType && r.data.empty();
  std::printf("ack %s: err=%d type=%d bytes=%zu\n", what, static_cast<int>(r.err),
              static_cast<int>(r.resp_type), r.data.size());
  return acked;
}

// Sends the nanoapp `app_id` a message of `type` with `payload` from host
// endpoint `endpoint`; true when acknowledged.
inline bool SendToNanoapp(ChannelClient& client, int32_t server, const char* what, uint64_t app_id,
                          uint32_t type, uint16_t endpoint, const Bytes& payload = {}) {
  return Send(client, server, what, HostRequest(fbs::ChreMessage::NanoappMessage, [&](auto& b) {
                return fbs::CreateNanoappMessage(b, app_id, type, endpoint,
                                                 b.CreateVector(payload));
              }));
}

// The next message to arrive within `limit` when it is one of nanoapp
// `app_id` to host endpoint `endpoint` (it points into `reply`); null
// otherwise. The app's messages to other endpoints are printed.
inline const fbs::NanoappMessage* NextNanoappMessage(Inbox& inbox, Bytes* reply, uint64_t app_id,
                                                     uint16_t endpoint,
                                                     std::chrono::milliseconds limit) {
  if (!inbox.NextAny(reply, limit)) return nullptr;
  const auto* container = fbs::GetMessageContainer(reply->data());
  if (container->message_type() != fbs::ChreMessage::NanoappMessage) return nullptr;
  const auto* message = container->message_as_NanoappMessage();
  if (message->app_id() != app_id) return nullptr;
  if (message->host_endpoint() != endpoint) {
    std::printf("message to another endpoint: type=%u endpoint=0x%x\n",
                static_cast<unsigned>(message->message_type()),
                static_cast<unsigned>(message->host_endpoint()));
    return nullptr;
  }
  return message;
}

// How a program hands the hub a request: over the link ("ChreMsg", with
// Send) or through the context-hub daemon's socket. True when taken.
using Sender = std::function<bool(const char* what, const Bytes& request)>;

inline Sender LinkSender(ChannelClient& client, int32_t server) {
  return [&client, server](const char* what, const Bytes& request) {
    return Send(client, server, what, request);
  };
}

// Sends `binary` in `fragments` LoadNanoappRequest fragments (numbered from
// 1, as one transaction), printing each acknowledgement and response; true
// when every fragment was answered with success.
// `refused`, when given, tells whether a response refused the load.
inline bool LoadNanoapp(const Sender& send, Inbox& inbox, const Bytes& binary, uint64_t app_id,
                        uint32_t app_version, uint32_t target_api, uint32_t transaction,
                        uint32_t fragments, bool* refused = nullptr) {
  if (refused != nullptr) *refused = false;
  constexpr uint32_t kSignedFlag = 1;
  bool ok = true;
  const size_t step = (binary.size() + fragments - 1) / fragments;
  for (uint32_t fragment = 1; fragment <= fragments; ++fragment) {
    const size_t begin = std::min(binary.size(), (fragment - 1) * step);
    const size_t end =
        fragment == fragments ? binary.size() : std::min(binary.size(), begin + step);
    const Bytes request = HostRequest(fbs::ChreMessage::LoadNanoappRequest, [&](auto& b) {
      return fbs::CreateLoadNanoappRequest(b, transaction, app_id, app_version, target_api,
                                           b.CreateVector(binary.data() + begin, end - begin),
                                           fragment, static_cast<uint32_t>(binary.size()), 0,
                                           kSignedFlag, /*respond_before_start=*/false);
    });
    ok &= send(("load fragment " + std::to_string(fragment)).c_str(), request);
    Bytes reply;
    if (!inbox.Next(fbs::ChreMessage::LoadNanoappResponse, &reply)) {
      std::printf("load fragment %u: no response\n", fragment);
      return false;
    }
    const auto* container = fbs::GetMessageContainer(reply.data());
    const auto* response = container->message_as_LoadNanoappResponse();
    std::printf("load response: txn=%u fragment=%u success=%d client=%u\n",
                static_cast<unsigned>(response->transaction_id()),
                static_cast<unsigned>(response->fragment_id()), response->success(),
                static_cast<unsigned>(container->host_addr()->client_id()));
    ok &= response->success() && response->fragment_id() == fragment;
    if (!response->success()) {
      if (refused != nullptr) *refused = true;
      return false;
    }
  }
  return ok;
}

// Asks for the nanoapp list and prints every app in it, in the order of
// their ids ("nanoapp-list: apps 0x...,0x..."); false when no list comes.
// Asks for the nanoapp list: its response in `reply`, false (printed) when
// none comes.
inline bool RequestNanoappList(const Sender& send, Inbox& inbox, Bytes* reply) {
  if (!send("nanoapp-list", HostRequest(fbs::ChreMessage::NanoappListRequest, [](auto& b) {
              return fbs::CreateNanoappListRequest(b);
            }))) {
    return false;
  }
  if (!inbox.Next(fbs::ChreMessage::NanoappListResponse, reply)) {
    std::printf("nanoapp-list: no answer\n");
    return false;
  }
  return true;
}

inline bool PrintNanoappList(const Sender& send, Inbox& inbox) {
  Bytes reply;
  if (!RequestNanoappList(send, inbox, &reply)) return false;
  const auto* list =
      fbs::GetMessageContainer(reply.data())->message_as_NanoappListResponse()->nanoapps();
  std::vector<uint64_t> ids;
  for (flatbuffers::uoffset_t i = 0; list != nullptr && i < list->size(); ++i) {
    ids.push_back(list->Get(i)->app_id());
  }
  std::sort(ids.begin(), ids.end());
  std::string text;
  for (const uint64_t id : ids) {
    char hex[24];
    std::snprintf(hex, sizeof(hex), "%s0x%016llx", text.empty() ? "" : ",",
                  static_cast<unsigned long long>(id));
    text += hex;
  }
  std::printf("nanoapp-list: apps %s\n", text.c_str());
  return true;
}

// Asks for the nanoapp list; true when `app_id` is in it (printed either
// way, with its version and state when listed). `answered`, when given,
// tells whether the list came at all.
inline bool NanoappListed(const Sender& send, Inbox& inbox, uint64_t app_id,
                          bool* answered = nullptr) {
  if (answered != nullptr) *answered = false;
  Bytes reply;
  if (!RequestNanoappList(send, inbox, &reply)) return false;
  if (answered != nullptr) *answered = true;
  {
    const auto* list =
        fbs::GetMessageContainer(reply.data())->message_as_NanoappListResponse()->nanoapps();
    for (flatbuffers::uoffset_t i = 0; list != nullptr && i < list->size(); ++i) {
      if (list->Get(i)->app_id() == app_id) {
        std::printf("nanoapp-list: app 0x%016llx version %u enabled=%d\n",
                    static_cast<unsigned long long>(app_id),
                    static_cast<unsigned>(list->Get(i)->version()), list->Get(i)->enabled());
        return true;
      }
    }
  }
  std::printf("nanoapp-list: app 0x%016llx not listed\n", static_cast<unsigned long long>(app_id));
  return false;
}

// Collects the client's top-level messages into `inbox`.
inline void Collect(ChannelClient& client, Inbox& inbox) {
  client.SetRawHandler([&inbox](vud::VudMsgType type, const uint8_t* data, size_t size) {
    inbox.Add(static_cast<int32_t>(type), Bytes(data, data + size));
  });
}

// Opens the sensor framework's first link channel, collects its top-level
// messages into `inbox` and finds the "ChreMsg" server; null (with the
// reason printed) when either fails.
inline std::unique_ptr<ChannelClient> OpenChreMsg(Inbox& inbox, int32_t* server) {
  std::string error;
  std::unique_ptr<ChannelClient> client =
      ChannelClient::Open(vek::vud_tool::ChannelNode(1), &error);
  if (client == nullptr) {
    std::printf("cannot open the channel: %s\n", error.c_str());
    return nullptr;
  }
  Collect(*client, inbox);
  const vek::vud_tool::ServerUuid* uuid = vek::vud_tool::FindKnownServer("ChreMsg");
  // On a loaded machine the first answers can miss the call's time-out, so
  // the lookup is asked again for up to 30 s before the client gives up.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (uuid != nullptr && client->GetServer(*uuid, server) != vud::kErrNone) {
    if (std::chrono::steady_clock::now() >= deadline) {
      uuid = nullptr;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  if (uuid == nullptr) {
    std::printf("no ChreMsg server\n");
    return nullptr;
  }
  return client;
}

// A host program's exchange with one nanoapp: sends `request` (CHRE
// message type 0) from host endpoint `endpoint`, prints `taken` once the hub
// acknowledged it, and hands each message of the nanoapp to that endpoint
// within `wait_s` seconds to `handle`, which gives the program's exit status
// to end with, or nothing to wait on; when the time runs out it prints
// `none` and gives 1, as it does when the request is not taken.
inline int SendAndAwait(uint64_t app_id, uint16_t endpoint, const Bytes& request, const char* taken,
                        int wait_s,
                        const std::function<std::optional<int>(const fbs::NanoappMessage&)>& handle,
                        const char* none) {
  if (request.empty()) {
    std::printf("cannot encode the request\n");
    return 1;
  }
  Inbox inbox;
  int32_t server = 0;
  std::unique_ptr<ChannelClient> client = OpenChreMsg(inbox, &server);
  if (client == nullptr) return 1;
  if (!SendToNanoapp(*client, server, taken, app_id, /*type=*/0, endpoint, request)) return 1;
  std::printf("%s\n", taken);
  std::fflush(stdout);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(wait_s);
  Bytes reply;
  while (std::chrono::steady_clock::now() < deadline) {
    const fbs::NanoappMessage* message = NextNanoappMessage(inbox, &reply, app_id, endpoint, 500ms);
    if (message == nullptr) continue;
    const std::optional<int> status = handle(*message);
    std::fflush(stdout);
    if (status.has_value()) return *status;
  }
  std::printf("%s\n", none);
  return 1;
}

}  // namespace vek::e2e::chremsg
