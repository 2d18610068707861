// carkey_client: the car key service's side of the motion-gating nanoapp,
// as an application-processor program on the context-hub daemon's socket
// "chre". It announces host endpoint 0x0061 as the car key service's
// package, asks the nanoapp to start a presence monitor of one peer
// (start_proximity_monitor: the address and address type, nothing else),
// and waits for the nanoapp's events (message type 3); the payload of the
// first proximity_presence_report is written to EVENT_FILE, a dck.Event as
// it came (protoc --decode dck.Event reads it).
//
//   carkey_client ADDRESS ADDRESS_TYPE EVENT_FILE [WAIT_SECONDS]
//   e.g. carkey_client 112233445566 0 event.bin 60
//
// One line per step on standard output ("connected", "requested", then
// "event <bytes>" for each event); exit status 0 once a presence report
// arrived, 1 when none came within WAIT_SECONDS (default 60), 2 on a usage
// error.

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "chre_host/host_protocol_host.h"
#include "chre_host/socket_client.h"
#include "dck.pb.h"
#include "vek/shared/nanoapp_ids.h"

namespace {

namespace fbs = ::chre::fbs;

constexpr uint64_t kMotionGatingAppId = vek::nanoapp_ids::kMotionGating;
constexpr uint16_t kEndpoint = 0x0061;
constexpr char kCarKeyPackage[] = "com.norv.carkey";
constexpr uint32_t kPermissionsNone = 0xFFFFFFFF;

class Receiver : public android::chre::SocketClient::ICallbacks,
                 public android::chre::IChreMessageHandlers {
 public:
  void onMessageReceived(const void* data, size_t length) override {
    android::chre::HostProtocolHost::decodeMessageFromChre(data, length, *this);
  }
  void onConnected() override {
    std::lock_guard lock(mutex_);
    connected_ = true;
    changed_.notify_all();
  }
  void handleNanoappMessage(const fbs::NanoappMessageT& message) override {
    if (message.app_id != kMotionGatingAppId || message.host_endpoint != kEndpoint) return;
    if (message.message_type == dck::RESPONSE) {
      std::printf("response %zu\n", message.message.size());
      std::fflush(stdout);
      std::lock_guard lock(mutex_);
      responded_ = true;
      changed_.notify_all();
      return;
    }
    if (message.message_type != dck::EVENT) return;
    std::printf("event %zu\n", message.message.size());
    std::fflush(stdout);
    dck::Event event;
    if (!event.ParseFromArray(message.message.data(), static_cast<int>(message.message.size())) ||
        !event.has_proximity_presence_report()) {
      return;
    }
    std::lock_guard lock(mutex_);
    if (report_.empty()) report_.assign(message.message.begin(), message.message.end());
    changed_.notify_all();
  }
  bool WaitConnected(std::chrono::seconds limit) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, limit, [this] { return connected_; });
  }
  bool WaitResponse(std::chrono::seconds limit) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, limit, [this] { return responded_; });
  }
  bool WaitReport(std::chrono::seconds limit, std::vector<uint8_t>* report) {
    std::unique_lock lock(mutex_);
    if (!changed_.wait_for(lock, limit, [this] { return !report_.empty(); })) return false;
    *report = report_;
    return true;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool connected_ = false;
  bool responded_ = false;
  std::vector<uint8_t> report_;
};

bool Send(android::chre::SocketClient& client, flatbuffers::FlatBufferBuilder& builder,
          const char* what) {
  if (client.sendMessage(builder.GetBufferPointer(), builder.GetSize())) return true;
  std::fprintf(stderr, "carkey_client: %s not sent\n", what);
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  char* end = nullptr;
  const unsigned long long address = argc >= 4 ? std::strtoull(argv[1], &end, 16) : 0;
  if (argc < 4 || argc > 5 || end == argv[1] || *end != '\0') {
    std::fputs("usage: carkey_client ADDRESS ADDRESS_TYPE EVENT_FILE [WAIT_SECONDS]\n", stderr);
    return 2;
  }
  const int address_type = std::atoi(argv[2]);
  const std::chrono::seconds wait(argc == 5 ? std::atoi(argv[4]) : 60);

  auto receiver = std::make_shared<Receiver>();
  android::chre::SocketClient client;
  if (!client.connectInBackground("chre", receiver) || !receiver->WaitConnected(wait)) {
    std::fprintf(stderr, "carkey_client: no context-hub daemon\n");
    return 1;
  }
  std::printf("connected\n");
  std::fflush(stdout);

  flatbuffers::FlatBufferBuilder connected(128);
  const std::vector<int8_t> name(kCarKeyPackage, kCarKeyPackage + sizeof(kCarKeyPackage));
  const std::vector<int8_t> tag{'e', '2', 'e', 0};
  ::chre::HostProtocolCommon::finalize(
      connected, fbs::ChreMessage::HostEndpointConnected,
      fbs::CreateHostEndpointConnected(connected, kEndpoint, /*type=*/3,
                                       connected.CreateVector(name), connected.CreateVector(tag))
          .Union(),
      0);
  if (!Send(client, connected, "endpoint-connected")) return 1;

  dck::Request request;
  request.mutable_start_proximity_monitor()->set_address(address);
  request.mutable_start_proximity_monitor()->set_address_type(address_type);
  const std::string payload = request.SerializeAsString();
  flatbuffers::FlatBufferBuilder message(256);
  ::chre::HostProtocolCommon::encodeNanoappMessage(
      message, kMotionGatingAppId, dck::REQUEST, kEndpoint, payload.data(), payload.size(),
      kPermissionsNone, kPermissionsNone, false, false, 0);
  // Asked again every 5 s until the nanoapp answers.
  const auto deadline = std::chrono::steady_clock::now() + wait;
  do {
    if (!Send(client, message, "start_proximity_monitor")) return 1;
    std::printf("requested\n");
    std::fflush(stdout);
  } while (!receiver->WaitResponse(std::chrono::seconds(5)) &&
           std::chrono::steady_clock::now() < deadline);

  std::vector<uint8_t> report;
  const bool got = receiver->WaitReport(wait, &report);
  client.disconnect();
  if (!got) {
    std::fprintf(stderr, "carkey_client: no presence report\n");
    return 1;
  }
  std::ofstream(argv[3], std::ios::binary)
      .write(reinterpret_cast<const char*>(report.data()),
             static_cast<std::streamsize>(report.size()));
  return 0;
}
