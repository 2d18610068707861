// chre_host_client: the application processor's side of the context hub's
// host link, as the context-hub HAL speaks it. It opens the sensor
// framework's first link channel ("/dev/pellak"), finds the "ChreMsg"
// server by its identifier and sends host-protocol requests in requests of
// type 6: hub info, the nanoapp list, then a debug dump. Each request must
// be acknowledged with an empty response of type 6 before the answer comes
// as a top-level message of type 6. One line per step on standard output;
// exit status 0 when every step held.

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "host_messages_generated.h"
#include "vud/vud_msg.h"
#include "vud_tool/channel_client.h"

namespace {

using namespace std::chrono_literals;
namespace fbs = chre::fbs;
using Bytes = std::vector<uint8_t>;
using vek::vud_tool::ChannelClient;

constexpr int32_t kChreHostMsgType = static_cast<int32_t>(vud::VudMsgType::ChreHostMsg);
constexpr uint16_t kClientId = 42;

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
  // The next message of `type` (others before it are skipped).
  bool Next(fbs::ChreMessage type, Bytes* out) {
    while (NextAny(out)) {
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

std::string Text(const flatbuffers::Vector<int8_t>* vector) {
  if (vector == nullptr || vector->size() == 0 || vector->Get(vector->size() - 1) != 0) return "";
  return reinterpret_cast<const char*>(vector->data());
}

// Sends one request; true when it was acknowledged as the hub does.
bool Send(ChannelClient& client, int32_t server, const char* what, const Bytes& request) {
  const vek::vud_tool::Response r = client.Call(server, kChreHostMsgType, request);
  const bool acked = r.err == vud::kErrNone && r.resp_type == kChreHostMsgType && r.data.empty();
  std::printf("ack %s: err=%d type=%d bytes=%zu\n", what, static_cast<int>(r.err),
              static_cast<int>(r.resp_type), r.data.size());
  return acked;
}

}  // namespace

int main() {
  std::string error;
  std::unique_ptr<ChannelClient> client =
      ChannelClient::Open(vek::vud_tool::ChannelNode(1), &error);
  if (client == nullptr) {
    std::printf("cannot open the channel: %s\n", error.c_str());
    return 1;
  }
  Inbox inbox;
  client->SetRawHandler([&](vud::VudMsgType type, const uint8_t* data, size_t size) {
    inbox.Add(static_cast<int32_t>(type), Bytes(data, data + size));
  });

  const vek::vud_tool::ServerUuid* uuid = vek::vud_tool::FindKnownServer("ChreMsg");
  int32_t server = 0;
  if (uuid == nullptr || client->GetServer(*uuid, &server) != vud::kErrNone) {
    std::printf("no ChreMsg server\n");
    return 1;
  }
  std::printf("ChreMsg server handle %d\n", static_cast<int>(server));

  bool ok = true;
  Bytes reply;

  // Hub info.
  ok &= Send(*client, server, "hub-info",
             HostRequest(fbs::ChreMessage::HubInfoRequest,
                         [](auto& b) { return fbs::CreateHubInfoRequest(b); }));
  if (inbox.Next(fbs::ChreMessage::HubInfoResponse, &reply)) {
    const auto* container = fbs::GetMessageContainer(reply.data());
    const auto* info = container->message_as_HubInfoResponse();
    std::printf("hub-info: name=%s vendor=%s max=%u client=%u\n", Text(info->name()).c_str(),
                Text(info->vendor()).c_str(), static_cast<unsigned>(info->max_msg_len()),
                static_cast<unsigned>(container->host_addr()->client_id()));
  } else {
    std::printf("hub-info: no reply\n");
    ok = false;
  }

  // The nanoapp list.
  ok &= Send(*client, server, "nanoapp-list",
             HostRequest(fbs::ChreMessage::NanoappListRequest,
                         [](auto& b) { return fbs::CreateNanoappListRequest(b); }));
  if (inbox.Next(fbs::ChreMessage::NanoappListResponse, &reply)) {
    const auto* container = fbs::GetMessageContainer(reply.data());
    std::printf(
        "nanoapp-list: count=%u client=%u\n",
        static_cast<unsigned>(container->message_as_NanoappListResponse()->nanoapps()->size()),
        static_cast<unsigned>(container->host_addr()->client_id()));
  } else {
    std::printf("nanoapp-list: no reply\n");
    ok = false;
  }

  // A debug dump: data pieces, then the response that completes it.
  ok &= Send(*client, server, "debug-dump",
             HostRequest(fbs::ChreMessage::DebugDumpRequest,
                         [](auto& b) { return fbs::CreateDebugDumpRequest(b); }));
  std::string dump;
  unsigned pieces = 0;
  bool complete = false;
  while (!complete) {
    Bytes message;
    if (!inbox.NextAny(&message)) break;
    const auto* container = fbs::GetMessageContainer(message.data());
    if (container->message_type() == fbs::ChreMessage::DebugDumpData) {
      const auto* text = container->message_as_DebugDumpData()->debug_str();
      if (text != nullptr) dump.append(reinterpret_cast<const char*>(text->data()), text->size());
      ++pieces;
    } else if (container->message_type() == fbs::ChreMessage::DebugDumpResponse) {
      const auto* response = container->message_as_DebugDumpResponse();
      complete = true;
      std::printf("debug-dump: pieces=%u count=%u success=%d complete\n", pieces,
                  static_cast<unsigned>(response->data_count()), response->success());
      ok &= response->success() && response->data_count() == pieces;
    }
  }
  if (!complete) {
    std::printf("debug-dump: not completed (%u pieces)\n", pieces);
    ok = false;
  }
  std::printf("debug-dump text has framework part: %d\n",
              dump.find("--- CHRE Framework Debug Dump ---") != std::string::npos);
  return ok ? 0 : 1;
}
