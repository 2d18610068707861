// The runtime over the host link: host requests decoded on the test thread
// (standing for the host-receive context) and answered through a transport
// that records every write, on a running event loop.

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "chre.h"
#include "chre/core/event_loop_manager.h"
#include "chre/host_link/host_link_interceptor.h"
#include "chre/host_link/host_link_runtime.h"
#include "chre/host_link/socket_offload.h"
#include "chre/platform/shared/host_protocol_chre.h"
#include "chre_test/flatc_json.h"
#include "chre_test/runtime.h"
#include "chre_test/test_nanoapp.h"
#include "gtest/gtest.h"
#include "pw_log/host_sink.h"

namespace {

using Bytes = std::vector<uint8_t>;
namespace fbs = chre::fbs;
using chre::HostProtocolChre;

// The host's end: keeps every message written to it, or refuses.
class RecordingTransport : public chre::HostTransport {
 public:
  pw::Status Start(ReceiveFunction&& receive) override {
    receive_ = std::move(receive);
    return pw::OkStatus();
  }
  pw::Status Write(uint32_t messageType, std::span<const uint8_t> data, bool) override {
    std::lock_guard lock(mutex_);
    if (refuse) return pw::Status::Internal();
    EXPECT_EQ(messageType, kHostProtocolMessageType);
    written_.emplace_back(data.begin(), data.end());
    return pw::OkStatus();
  }
  std::vector<Bytes> Take() {
    std::lock_guard lock(mutex_);
    return std::exchange(written_, {});
  }
  bool refuse = false;

 private:
  ReceiveFunction receive_;
  std::mutex mutex_;
  std::vector<Bytes> written_;
};

template <typename Make>
Bytes Request(uint16_t clientId, fbs::ChreMessage type, Make make) {
  flatbuffers::FlatBufferBuilder builder;
  auto offset = make(builder);
  HostProtocolChre::finalize(builder, type, offset.Union(), clientId);
  return Bytes(builder.GetBufferPointer(), builder.GetBufferPointer() + builder.GetSize());
}

const fbs::MessageContainer* Container(const Bytes& bytes) {
  EXPECT_TRUE(HostProtocolChre::verifyMessage(bytes.data(), bytes.size()));
  return fbs::GetMessageContainer(bytes.data());
}

std::string Text(const flatbuffers::Vector<int8_t>* vector) {
  const char* text = HostProtocolChre::getStringFromByteVector(vector);
  return text == nullptr ? "(null)" : text;
}

// flatc's JSON of one reply, as a host tool reads it.
std::string FlatcJson(const Bytes& bytes, const std::string& name) {
  int status = -1;
  std::string json = chre::testing::FlatcJson(bytes, name, &status);
  EXPECT_EQ(status, 0);
  return json;
}

// A client of the interceptor that keeps what it is handed.
class RecordingClient : public chre::HostLinkInterceptor::Client {
 public:
  RecordingClient(uint64_t appId) : Client("wear_comms", appId, 0x0102, 0x5) {}
  void HandleMessage(const void* message, uint32_t size, uint16_t hostEndpoint, uint64_t appId,
                     uint32_t messageType, bool, uint32_t) override {
    const auto* bytes = static_cast<const uint8_t*>(message);
    received.emplace_back(bytes, bytes + size);
    endpoints.push_back(hostEndpoint);
    (void)appId;
    (void)messageType;
  }
  std::vector<Bytes> received;
  std::vector<uint16_t> endpoints;
};

class HostLinkRuntimeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    chre::startHostLinkOn(transport_);
    runtime_.Start();
  }

  void Decode(const Bytes& bytes) {
    ASSERT_TRUE(HostProtocolChre::decodeMessageFromHost(bytes.data(), bytes.size()));
    chre_test::Runtime::Settle();
  }

  chre_test::Runtime runtime_;
  RecordingTransport transport_;
  pw::log_host::ScopedCapture logs_;
};

TEST_F(HostLinkRuntimeTest, HubInfoDescribesTheHubToTheAskingClient) {
  Decode(Request(7, fbs::ChreMessage::HubInfoRequest,
                 [](auto& b) { return fbs::CreateHubInfoRequest(b); }));
  const auto written = transport_.Take();
  ASSERT_EQ(written.size(), 1u);
  const auto* container = Container(written[0]);
  ASSERT_EQ(container->message_type(), fbs::ChreMessage::HubInfoResponse);
  EXPECT_EQ(container->host_addr()->client_id(), 7);
  const auto* info = container->message_as_HubInfoResponse();
  EXPECT_EQ(Text(info->name()), "CHRE on VEK");
  EXPECT_EQ(Text(info->vendor()), "Norvale");
  EXPECT_EQ(info->max_msg_len(), 4000u);
  EXPECT_EQ(info->platform_id(), chreGetPlatformId());
  EXPECT_EQ(info->chre_platform_version(), chreGetVersion());
  EXPECT_FALSE(info->supports_reliable_messages());

  const std::string json = FlatcJson(written[0], "hub_info_reply");
  EXPECT_NE(json.find("\"message_type\": \"HubInfoResponse\""), std::string::npos) << json;
  EXPECT_NE(json.find("\"max_msg_len\": 4000"), std::string::npos) << json;
  EXPECT_NE(json.find("\"client_id\": 7"), std::string::npos) << json;
}

TEST_F(HostLinkRuntimeTest, NanoappListHasTheLoopsNanoappsThenTheInterceptorsClients) {
  chreNanoappRpcService services[] = {{0x51, 3}, {0x52, 4}};
  chre_test::TestNanoapp app("listed", 0x10, [&] { return chrePublishRpcServices(services, 2); });
  ASSERT_NE(runtime_.StartNanoapp(app), 0);
  RecordingClient client(0x20);
  chre::GetOptionalInterceptor()->AddClient(client);

  Decode(Request(3, fbs::ChreMessage::NanoappListRequest,
                 [](auto& b) { return fbs::CreateNanoappListRequest(b); }));
  chre::GetOptionalInterceptor()->RemoveClient(client);

  const auto written = transport_.Take();
  ASSERT_EQ(written.size(), 1u);
  const auto* container = Container(written[0]);
  ASSERT_EQ(container->message_type(), fbs::ChreMessage::NanoappListResponse);
  EXPECT_EQ(container->host_addr()->client_id(), 3);
  const auto* list = container->message_as_NanoappListResponse()->nanoapps();
  ASSERT_EQ(list->size(), 2u);
  EXPECT_EQ(list->Get(0)->app_id(), 0x10u);
  const auto* published = list->Get(0)->rpc_services();
  ASSERT_NE(published, nullptr);
  ASSERT_EQ(published->size(), 2u);
  EXPECT_EQ(published->Get(0)->id(), 0x51u);
  EXPECT_EQ(published->Get(0)->version(), 3u);
  EXPECT_EQ(published->Get(1)->id(), 0x52u);
  EXPECT_EQ(list->Get(1)->app_id(), 0x20u);
  EXPECT_EQ(list->Get(1)->version(), 0x0102u);
  EXPECT_EQ(list->Get(1)->permissions(), 0x5u);
  EXPECT_TRUE(list->Get(1)->enabled());
  EXPECT_FALSE(list->Get(1)->is_system());
  EXPECT_TRUE(list->Get(1)->rpc_services() == nullptr || list->Get(1)->rpc_services()->size() == 0);
}

TEST_F(HostLinkRuntimeTest, AMessageForAClientsAppIdGoesToTheClientOnly) {
  std::vector<uint16_t> events;
  chre_test::TestNanoapp app("shared", 0x30, {},
                             [&](uint32_t, uint16_t type, const void*) { events.push_back(type); });
  ASSERT_NE(runtime_.StartNanoapp(app), 0);
  RecordingClient client(0x30);
  chre::GetOptionalInterceptor()->AddClient(client);
  const uint8_t payload[] = {1, 2, 3};
  auto message = [&](uint64_t appId) {
    return Request(0, fbs::ChreMessage::NanoappMessage, [&](auto& b) {
      return fbs::CreateNanoappMessage(b, appId, 9, 0x40, b.CreateVector(payload, 3));
    });
  };
  Decode(message(0x30));
  EXPECT_EQ(client.received, std::vector<Bytes>{Bytes({1, 2, 3})});
  EXPECT_EQ(client.endpoints, std::vector<uint16_t>{0x40});
  EXPECT_TRUE(events.empty());

  chre::GetOptionalInterceptor()->RemoveClient(client);
  Decode(message(0x30));
  EXPECT_EQ(client.received.size(), 1u);
  EXPECT_EQ(events, std::vector<uint16_t>{CHRE_EVENT_MESSAGE_FROM_HOST});
}

TEST_F(HostLinkRuntimeTest, AClientsMessageIsANanoappMessageMarkedWhenTheHostSleeps) {
  RecordingClient client(0x44);
  int frees = 0;
  static int* gFrees;
  gFrees = &frees;
  const uint8_t payload[] = {7, 8};
  const auto freeCallback = [](const void*, size_t size) { *gFrees += static_cast<int>(size); };

  runtime_.manager().getPowerControlManager().setHostAwake(false);
  EXPECT_TRUE(client.SendToHost(payload, 2, 11, 0x99, 0x1, freeCallback));
  runtime_.manager().getPowerControlManager().setHostAwake(true);
  transport_.refuse = true;
  EXPECT_FALSE(client.SendToHost(payload, 2, 11, 0x99, 0x1, freeCallback));
  EXPECT_EQ(frees, 4);  // once per attempt

  const auto written = transport_.Take();
  ASSERT_EQ(written.size(), 1u);
  const auto* message = Container(written[0])->message_as_NanoappMessage();
  ASSERT_NE(message, nullptr);
  EXPECT_EQ(message->app_id(), 0x44u);
  EXPECT_EQ(message->message_type(), 11u);
  EXPECT_EQ(message->host_endpoint(), 0x99);
  EXPECT_EQ(message->permissions(), 0x5u);
  EXPECT_EQ(message->message_permissions(), 0x1u);
  EXPECT_TRUE(message->woke_host());
  EXPECT_EQ(Bytes(message->message()->begin(), message->message()->end()), Bytes({7, 8}));
}

TEST(HostLinkInterceptorDeathTest, AThirdClientStopsTheFirmware) {
  chre::HostLinkInterceptor interceptor;
  RecordingClient a(1), b(2), c(3);
  interceptor.AddClient(a);
  interceptor.AddClient(b);
  EXPECT_DEATH(interceptor.AddClient(c), "clients_.full");
  interceptor.RemoveClient(a);
  interceptor.AddClient(c);  // room again
  EXPECT_EQ(interceptor.client_count(), 2u);
  interceptor.RemoveClient(b);
  interceptor.RemoveClient(c);
}

// Requests answered at once on the receiving thread, and the unload answered
// from the loop: each reply with its client id and outcome.
TEST_F(HostLinkRuntimeTest, SelfTestLoadAndUnloadAnswerTheirClient) {
  Decode(Request(4, fbs::ChreMessage::SelfTestRequest,
                 [](auto& b) { return fbs::CreateSelfTestRequest(b); }));
  Decode(Request(5, fbs::ChreMessage::LoadNanoappRequest, [](auto& b) {
    const uint8_t binary[] = {0};
    return fbs::CreateLoadNanoappRequest(b, /*transaction_id=*/77, 0x99, 1, 0,
                                         b.CreateVector(binary, 1), /*fragment_id=*/2);
  }));
  Decode(Request(6, fbs::ChreMessage::UnloadNanoappRequest,
                 [](auto& b) { return fbs::CreateUnloadNanoappRequest(b, 88, 0x1234, false); }));

  const auto written = transport_.Take();
  ASSERT_EQ(written.size(), 3u);
  const auto* selfTest = Container(written[0]);
  EXPECT_EQ(selfTest->host_addr()->client_id(), 4);
  EXPECT_FALSE(selfTest->message_as_SelfTestResponse()->success());
  const auto* load = Container(written[1]);
  EXPECT_EQ(load->host_addr()->client_id(), 5);
  EXPECT_EQ(load->message_as_LoadNanoappResponse()->transaction_id(), 77u);
  EXPECT_EQ(load->message_as_LoadNanoappResponse()->fragment_id(), 2u);
  EXPECT_FALSE(load->message_as_LoadNanoappResponse()->success());
  const auto* unload = Container(written[2]);
  EXPECT_EQ(unload->host_addr()->client_id(), 6);
  EXPECT_EQ(unload->message_as_UnloadNanoappResponse()->transaction_id(), 88u);
  EXPECT_FALSE(unload->message_as_UnloadNanoappResponse()->success());
  EXPECT_TRUE(logs_.Contains("Couldn't unload app ID 0x0000000000001234: not found"));
}

TEST_F(HostLinkRuntimeTest, OnlyAKnownSettingInAKnownStateChangesAnything) {
  auto setting = [](int8_t value, int8_t state) {
    return Request(0, fbs::ChreMessage::SettingChangeMessage, [&](auto& b) {
      return fbs::CreateSettingChangeMessage(b, static_cast<fbs::Setting>(value),
                                             static_cast<fbs::SettingState>(state));
    });
  };
  chre::SettingManager& settings = runtime_.manager().getSettingManager();
  const auto snapshot = [&] {
    std::vector<bool> states;
    for (int i = 0; i < 5; ++i) states.push_back(settings.getSettingEnabled(chre::Setting(i)));
    return states;
  };
  const auto before = snapshot();
  Decode(setting(5, 0));
  Decode(setting(0, 2));
  EXPECT_EQ(snapshot(), before);
  Decode(setting(0, 0));
  EXPECT_FALSE(settings.getSettingEnabled(chre::Setting::LOCATION));
  Decode(setting(0, 1));
  EXPECT_TRUE(settings.getSettingEnabled(chre::Setting::LOCATION));
}

// The socket-manager service as the host link sees it: keeps the request
// and reports the outcome the test chose.
chre::LeCocSocketOffloadRequest gOffloaded;
pw::Status gOffloadOutcome;
void StartOffload(const chre::LeCocSocketOffloadRequest& request,
                  chre::SocketOffloadCompletion completion) {
  gOffloaded = request;
  completion(gOffloadOutcome, request.socketId);
}

TEST_F(HostLinkRuntimeTest, SocketRequestsAreAnsweredWithTheOffloadsOutcome) {
  auto open = [](int64_t socketId, int64_t hubId, bool rfcomm, int32_t localCid) {
    return Request(0, fbs::ChreMessage::BtSocketOpen, [&](auto& b) {
      flatbuffers::Offset<void> channel =
          rfcomm ? fbs::CreateRfcommChannelInfo(b, 1, 2).Union()
                 : fbs::CreateLeCocChannelInfo(b, localCid, /*remoteCid=*/0x41, /*psm=*/0x80,
                                               /*localMtu=*/512, /*remoteMtu=*/256,
                                               /*localMps=*/128, /*remoteMps=*/64,
                                               /*initialRxCredits=*/4, /*initialTxCredits=*/5)
                       .Union();
      return fbs::CreateBtSocketOpen(
          b, socketId, 0, /*aclConnectionHandle=*/0x0123,
          rfcomm ? fbs::ChannelInfo::RfcommChannelInfo : fbs::ChannelInfo::LeCocChannelInfo,
          channel, hubId, /*endpointId=*/0x77);
    });
  };
  auto response = [](const Bytes& bytes) {
    const auto* r = Container(bytes)->message_as_BtSocketOpenResponse();
    return std::to_string(r->socketId()) + " " + std::to_string(static_cast<int>(r->status())) +
           " " + Text(r->reason());
  };

  Decode(open(1, chreGetPlatformId(), false, 0x40));  // no service yet
  chre::SetSocketOffloadStarter(StartOffload);
  gOffloadOutcome = pw::OkStatus();
  Decode(open(2, /*foreign hub=*/99, false, 0x40));
  EXPECT_TRUE(logs_.Contains("does not match CHRE Platform ID"));
  EXPECT_EQ(gOffloaded.socketId, 2u);
  EXPECT_EQ(gOffloaded.endpointId, 0x77u);
  EXPECT_EQ(gOffloaded.aclConnectionHandle, 0x0123);
  EXPECT_EQ(gOffloaded.localCid, 0x40);
  EXPECT_EQ(gOffloaded.remoteCid, 0x41);
  EXPECT_EQ(gOffloaded.localMtu, 512);
  EXPECT_EQ(gOffloaded.remoteMps, 64);
  EXPECT_EQ(gOffloaded.initialTxCredits, 5);
  gOffloadOutcome = pw::Status::ResourceExhausted();
  Decode(open(3, chreGetPlatformId(), false, 0x40));
  Decode(open(4, chreGetPlatformId(), true, 0));
  // A channel id beyond 16 bits never reaches the service.
  EXPECT_TRUE(HostProtocolChre::decodeMessageFromHost(open(5, 0, false, 0x10000).data(),
                                                      open(5, 0, false, 0x10000).size()));
  chre::SetSocketOffloadStarter(nullptr);
  EXPECT_EQ(gOffloaded.socketId, 3u);

  const auto written = transport_.Take();
  ASSERT_EQ(written.size(), 5u);
  EXPECT_EQ(response(written[0]), "1 1 Socket offload not available");
  EXPECT_EQ(response(written[1]), "2 0 OK");
  EXPECT_EQ(response(written[2]), "3 1 RESOURCE_EXHAUSTED");
  EXPECT_EQ(response(written[3]), "4 1 RFCOMM not supported");
  EXPECT_EQ(Container(written[4])->message_as_BtSocketOpenResponse()->status(),
            fbs::BtSocketOpenStatus::FAILURE);

  Decode(Request(0, fbs::ChreMessage::BtSocketCapabilitiesRequest,
                 [](auto& b) { return fbs::CreateBtSocketCapabilitiesRequest(b); }));
  const auto caps_reply = transport_.Take();
  ASSERT_EQ(caps_reply.size(), 1u);
  const auto* caps = Container(caps_reply[0])->message_as_BtSocketCapabilitiesResponse();
  ASSERT_NE(caps, nullptr);
  EXPECT_EQ(caps->leCocCapabilities()->numberOfSupportedSockets(), 3);
  EXPECT_EQ(caps->leCocCapabilities()->mtu(), 1024);
  EXPECT_EQ(caps->rfcommCapabilities()->numberOfSupportedSockets(), 0);
}

// --- Debug dump ---

TEST_F(HostLinkRuntimeTest, ADumpOfThreePiecesSendsThreeDataMessagesAndCountsThem) {
  const std::string large(3500, 'x');
  int dumps = 0;
  chre_test::TestNanoapp app(
      "dumper", 0x50,
      [] {
        chreConfigureDebugDumpEvent(true);
        return true;
      },
      [&](uint32_t, uint16_t type, const void*) {
        if (type != CHRE_EVENT_DEBUG_DUMP) return;
        // The first dump fills two more buffers; a whole buffer is dropped.
        if (dumps++ > 0) return;
        chreDebugDumpLog("%s", large.c_str());
        chreDebugDumpLog("%s", std::string(4000, 'y').c_str());
        chreDebugDumpLog("%s", large.c_str());
      });
  const uint16_t instance = runtime_.StartNanoapp(app);
  ASSERT_NE(instance, 0);
  runtime_.RunInNanoapp(instance, [] { chreDebugDumpLog("outside"); });
  EXPECT_TRUE(logs_.Contains("logging debug data while not in an active debug dump session"));

  const auto request = Request(9, fbs::ChreMessage::DebugDumpRequest,
                               [](auto& b) { return fbs::CreateDebugDumpRequest(b); });
  Decode(request);
  auto written = transport_.Take();
  ASSERT_EQ(written.size(), 4u);
  std::string text;
  for (size_t i = 0; i < 3; ++i) {
    const auto* container = Container(written[i]);
    ASSERT_EQ(container->message_type(), fbs::ChreMessage::DebugDumpData);
    EXPECT_EQ(container->host_addr()->client_id(), 9);
    const auto* chunk = container->message_as_DebugDumpData()->debug_str();
    text.append(reinterpret_cast<const char*>(chunk->data()), chunk->size());
  }
  EXPECT_NE(text.find("--- CHRE Framework Debug Dump ---"), std::string::npos);
  EXPECT_NE(text.find("dumper 0x0000000000000050:"), std::string::npos);
  EXPECT_NE(text.find("Nanoapp host wakeup tracking: cycled 0 mins ago, bucketDuration=180mins"),
            std::string::npos)
      << text.substr(0, 3000);
  EXPECT_NE(text.find("Histogram stat buckets cover the following time ranges:"),
            std::string::npos);
  EXPECT_NE(text.find(" Bucket[A]: N/A (unused)"), std::string::npos) << text.substr(0, 3000);
  EXPECT_EQ(text.find(std::string(100, 'y')), std::string::npos);
  EXPECT_TRUE(
      logs_.Contains("String was too large to fit in a single buffer for debug dump print"));
  const auto* response = Container(written[3]);
  ASSERT_EQ(response->message_type(), fbs::ChreMessage::DebugDumpResponse);
  EXPECT_TRUE(response->message_as_DebugDumpResponse()->success());
  EXPECT_EQ(response->message_as_DebugDumpResponse()->data_count(), 3u);

  Decode(request);
  written = transport_.Take();
  ASSERT_EQ(written.size(), 2u);
  EXPECT_EQ(Container(written[1])->message_as_DebugDumpResponse()->data_count(), 1u);
}

// --- Power state and wake-up blame ---

TEST_F(HostLinkRuntimeTest, OnlyAChangeOfTheHostsPowerStateReachesNanoapps) {
  std::vector<uint16_t> events;
  chre_test::TestNanoapp app(
      "sleeper", 0x60,
      [] {
        chreConfigureHostSleepStateEvents(true);
        return true;
      },
      [&](uint32_t, uint16_t type, const void*) { events.push_back(type); });
  ASSERT_NE(runtime_.StartNanoapp(app), 0);
  auto& power = runtime_.manager().getPowerControlManager();
  power.onHostWakeSuspendEvent(false);
  power.onHostWakeSuspendEvent(false);
  power.onHostWakeSuspendEvent(true);
  power.onHostWakeSuspendEvent(true);
  chre_test::Runtime::Settle();
  EXPECT_EQ(events, (std::vector<uint16_t>{CHRE_EVENT_HOST_ASLEEP, CHRE_EVENT_HOST_AWAKE}));
}

TEST_F(HostLinkRuntimeTest, TheFirstMessageWhileTheHostSleepsTakesTheBlame) {
  chre_test::TestNanoapp first("first", 0x70), second("second", 0x71);
  const uint16_t a = runtime_.StartNanoapp(first);
  const uint16_t b = runtime_.StartNanoapp(second);
  auto& power = runtime_.manager().getPowerControlManager();
  power.onHostWakeSuspendEvent(false);
  static uint8_t payload[4];
  runtime_.RunInNanoapp(a, [] {
    EXPECT_TRUE(
        chreSendMessageToHostEndpoint(payload, 4, 1, CHRE_HOST_ENDPOINT_BROADCAST, nullptr));
  });
  runtime_.RunInNanoapp(b, [] {
    EXPECT_TRUE(
        chreSendMessageToHostEndpoint(payload, 4, 1, CHRE_HOST_ENDPOINT_BROADCAST, nullptr));
  });
  const auto written = transport_.Take();
  ASSERT_EQ(written.size(), 2u);
  EXPECT_TRUE(Container(written[0])->message_as_NanoappMessage()->woke_host());
  EXPECT_FALSE(Container(written[1])->message_as_NanoappMessage()->woke_host());
  runtime_.RunOnLoop([&] {
    auto& loop = runtime_.loop();
    EXPECT_EQ(loop.findNanoappByInstanceId(a)->getNumWakeupsSinceCreation(), 1u);
    EXPECT_EQ(loop.findNanoappByInstanceId(b)->getNumWakeupsSinceCreation(), 0u);
    // Blaming twice blames only the first nanoapp.
    auto& stats = runtime_.manager().getWakeupStatsManager();
    stats.resetBlameForHostWakeup();
    stats.blameWakeup(loop.findNanoappByInstanceId(b), chre::WakeupBlameReason::HostWakeup);
    stats.blameWakeup(loop.findNanoappByInstanceId(a), chre::WakeupBlameReason::HostWakeup);
    EXPECT_EQ(loop.findNanoappByInstanceId(a)->getNumWakeupsSinceCreation(), 1u);
    EXPECT_EQ(loop.findNanoappByInstanceId(b)->getNumWakeupsSinceCreation(), 1u);
  });
  // A suspend clears the blame: the next message takes it again.
  power.onHostWakeSuspendEvent(true);
  power.onHostWakeSuspendEvent(false);
  EXPECT_FALSE(runtime_.manager().getWakeupStatsManager().isWakeupBlamed());
  // The asleep and awake events are delivered before the loop is torn down.
  chre_test::Runtime::Settle();
}

// --- The nanoapp API over the host comms manager ---

TEST_F(HostLinkRuntimeTest, NanoappMessagesUpToTheLimitReachTheHost) {
  chre_test::TestNanoapp app("sender", 0x80);
  const uint16_t instance = runtime_.StartNanoapp(app);
  static int frees;
  frees = 0;
  static std::vector<uint8_t> payload;
  payload.assign(4001, 0xA5);
  runtime_.RunInNanoapp(instance, [] {
    EXPECT_EQ(chreGetMessageToHostMaxSize(), 4000u);
    const auto countFree = [](void*, size_t) { ++frees; };
    EXPECT_TRUE(chreSendMessageToHostEndpoint(payload.data(), 4000, 3, 0x12, countFree));
    EXPECT_EQ(frees, 1);
    EXPECT_FALSE(chreSendMessageToHostEndpoint(payload.data(), 4001, 3, 0x12, countFree));
    EXPECT_EQ(frees, 2);
    EXPECT_FALSE(chreSendReliableMessageAsync(payload.data(), 4, 3, 0x12, 0, countFree, nullptr));
    EXPECT_EQ(frees, 3);
  });
  const auto written = transport_.Take();
  ASSERT_EQ(written.size(), 1u);
  const auto* message = Container(written[0])->message_as_NanoappMessage();
  EXPECT_EQ(message->app_id(), 0x80u);
  EXPECT_EQ(message->host_endpoint(), 0x12);
  EXPECT_EQ(message->message()->size(), 4000u);
}

}  // namespace
