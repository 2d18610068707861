// tirrak_client: the low-SpO2 nanoapp's host client on the application
// processor. It reaches the context hub through the context-hub daemon's
// socket "chre" and, whenever the hub lists the nanoapp (after connecting,
// and again in the daemon's restart event once the MCU restarted), enables
// it from its own host endpoint with the default configuration (an empty
// TirrakEnableRequest). Every message the nanoapp sends it is printed as one
// line (tirrak_host_lines.h): the detections with their times, post-check
// failures, the motion check after a detection and the recorded context.
//
//   tirrak_client
//
// Runs until SIGTERM or SIGINT.

#include <signal.h>

#include <cstdio>
#include <memory>

#include "chre_host/host_protocol_host.h"
#include "chre_host/socket_client.h"
#include "tirrak_host_lines.h"

namespace {

using vek::tirrak_client::DescribeTirrakMessage;
using vek::tirrak_client::kEnableRequest;
using vek::tirrak_client::kTirrakAppId;

constexpr uint16_t kHostEndpoint = 0x9028;
constexpr uint32_t kAllPermissions = 0xFFFFFFFFu;

class Client : public android::chre::SocketClient::ICallbacks,
               public android::chre::IChreMessageHandlers {
 public:
  explicit Client(android::chre::SocketClient& socket) : socket_(socket) {}

  void onConnected() override {
    flatbuffers::FlatBufferBuilder builder(256);
    android::chre::HostProtocolHost::encodeNanoappListRequest(builder);
    if (!socket_.sendMessage(builder.GetBufferPointer(), builder.GetSize())) {
      Print("low_spo2 nanoapp list request not sent");
    }
  }
  void onDisconnected() override { Print("low_spo2 context hub disconnected"); }
  void onMessageReceived(const void* data, size_t length) override {
    android::chre::HostProtocolHost::decodeMessageFromChre(data, length, *this);
  }

  void handleNanoappListResponse(const ::chre::fbs::NanoappListResponseT& response) override {
    for (const auto& entry : response.nanoapps) {
      if (entry == nullptr || entry->app_id != kTirrakAppId || !entry->enabled) continue;
      flatbuffers::FlatBufferBuilder builder(256);
      ::chre::HostProtocolCommon::encodeNanoappMessage(
          builder, kTirrakAppId, kEnableRequest, kHostEndpoint, nullptr, 0, kAllPermissions,
          kAllPermissions, /*wokeHost=*/false, /*isReliable=*/false, /*sequenceNumber=*/0);
      Print(socket_.sendMessage(builder.GetBufferPointer(), builder.GetSize())
                ? "low_spo2 enable sent"
                : "low_spo2 enable not sent");
    }
  }
  void handleNanoappMessage(const ::chre::fbs::NanoappMessageT& message) override {
    if (message.app_id != kTirrakAppId || message.host_endpoint != kHostEndpoint) return;
    const auto line =
        DescribeTirrakMessage(message.message_type, message.message.data(), message.message.size());
    if (line) {
      Print(line->c_str());
    } else {
      std::printf("low_spo2 message type=%u does not decode\n",
                  static_cast<unsigned>(message.message_type));
      std::fflush(stdout);
    }
  }

 private:
  static void Print(const char* line) {
    std::printf("%s\n", line);
    std::fflush(stdout);
  }

  android::chre::SocketClient& socket_;
};

}  // namespace

int main() {
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGTERM);
  sigaddset(&stop, SIGINT);
  pthread_sigmask(SIG_BLOCK, &stop, nullptr);

  android::chre::SocketClient socket;
  auto client = std::make_shared<Client>(socket);
  if (!socket.connectInBackground("chre", client)) {
    std::printf("low_spo2 cannot reach the context hub\n");
    return 1;
  }
  int signal_number = 0;
  sigwait(&stop, &signal_number);
  socket.disconnect();
  return 0;
}
