// chre_load_client: loads a nanoapp into the context hub from the
// application processor, as the context-hub HAL does. It opens the sensor
// framework's first link channel ("/dev/pellak"), finds "ChreMsg", sends the
// signed nanoapp binary in two LoadNanoappRequest fragments (each in a
// request of type 6, acknowledged empty), waits for each fragment's
// LoadNanoappResponse, then asks for the nanoapp list and looks for the app.
//
//   chre_load_client <signed-binary> <app-id-hex> <app-version> <target-api-hex>
//
// One line per step on standard output; exit status 0 when the app is
// listed.

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "chre_msg_client.h"
#include "host_messages_generated.h"
#include "vud/vud_msg.h"
#include "vud_tool/channel_client.h"

using namespace vek::e2e::chremsg;

int main(int argc, char** argv) {
  if (argc != 5) {
    std::printf(
        "usage: chre_load_client <signed-binary> <app-id-hex> <app-version> "
        "<target-api-hex>\n");
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  const Bytes binary((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const uint64_t appId = std::strtoull(argv[2], nullptr, 16);
  const auto appVersion = static_cast<uint32_t>(std::strtoul(argv[3], nullptr, 0));
  const auto targetApi = static_cast<uint32_t>(std::strtoul(argv[4], nullptr, 16));
  if (binary.empty()) {
    std::printf("cannot read %s\n", argv[1]);
    return 1;
  }

  Inbox inbox;
  int32_t server = 0;
  std::unique_ptr<ChannelClient> client = OpenChreMsg(inbox, &server);
  if (client == nullptr) return 1;

  constexpr uint32_t kTransactionId = 77;
  constexpr uint32_t kSignedFlag = 1;
  const size_t half = binary.size() / 2;
  bool ok = true;
  for (uint32_t fragment = 1; fragment <= 2; ++fragment) {
    const size_t begin = fragment == 1 ? 0 : half;
    const size_t end = fragment == 1 ? half : binary.size();
    const Bytes request = HostRequest(fbs::ChreMessage::LoadNanoappRequest, [&](auto& b) {
      return fbs::CreateLoadNanoappRequest(b, kTransactionId, appId, appVersion, targetApi,
                                           b.CreateVector(binary.data() + begin, end - begin),
                                           fragment, static_cast<uint32_t>(binary.size()), 0,
                                           kSignedFlag, /*respond_before_start=*/false);
    });
    ok &= Send(*client, server, ("load fragment " + std::to_string(fragment)).c_str(), request);
    Bytes reply;
    if (!inbox.Next(fbs::ChreMessage::LoadNanoappResponse, &reply)) {
      std::printf("load fragment %u: no response\n", fragment);
      return 1;
    }
    const auto* container = fbs::GetMessageContainer(reply.data());
    const auto* response = container->message_as_LoadNanoappResponse();
    std::printf("load response: txn=%u fragment=%u success=%d client=%u\n",
                static_cast<unsigned>(response->transaction_id()),
                static_cast<unsigned>(response->fragment_id()), response->success(),
                static_cast<unsigned>(container->host_addr()->client_id()));
    ok &= response->success() && response->fragment_id() == fragment;
  }

  ok &= Send(*client, server, "nanoapp-list",
             HostRequest(fbs::ChreMessage::NanoappListRequest,
                         [](auto& b) { return fbs::CreateNanoappListRequest(b); }));
  Bytes reply;
  bool listed = false;
  if (inbox.Next(fbs::ChreMessage::NanoappListResponse, &reply)) {
    const auto* list =
        fbs::GetMessageContainer(reply.data())->message_as_NanoappListResponse()->nanoapps();
    for (flatbuffers::uoffset_t i = 0; list != nullptr && i < list->size(); ++i) {
      if (list->Get(i)->app_id() == appId) {
        listed = true;
        std::printf("nanoapp-list: app 0x%016llx version %u enabled=%d\n",
                    static_cast<unsigned long long>(appId),
                    static_cast<unsigned>(list->Get(i)->version()), list->Get(i)->enabled());
      }
    }
  }
  if (!listed)
    std::printf("nanoapp-list: app 0x%016llx not listed\n", static_cast<unsigned long long>(appId));
  return ok && listed ? 0 : 1;
}
