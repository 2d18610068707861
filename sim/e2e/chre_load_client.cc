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

  const Sender send = LinkSender(*client, server);
  const bool loaded = LoadNanoapp(send, inbox, binary, appId, appVersion, targetApi,
                                  /*transaction=*/77, /*fragments=*/2);
  const bool listed = NanoappListed(send, inbox, appId);
  return loaded && listed ? 0 : 1;
}
