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

#include "chre_msg_client.h"
#include "host_messages_generated.h"
#include "vud/vud_msg.h"
#include "vud_tool/channel_client.h"

namespace {

using namespace vek::e2e::chremsg;

std::string Text(const flatbuffers::Vector<int8_t>* vector) {
  if (vector == nullptr || vector->size() == 0 || vector->Get(vector->size() - 1) != 0) return "";
  return reinterpret_cast<const char*>(vector->data());
}

}  // namespace

int main() {
  Inbox inbox;
  int32_t server = 0;
  std::unique_ptr<ChannelClient> client = OpenChreMsg(inbox, &server);
  if (client == nullptr) return 1;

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
