// A nanoapp loaded from the host over this board's host link, its code on
// the emulated core.

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "chre.h"
#include "chre/core/event_loop_manager.h"
#include "chre/host_link/host_link_runtime.h"
#include "chre/loader/loaded_code_emulated.h"
#include "chre/loader/loader_init.h"
#include "chre/platform/shared/host_protocol_chre.h"
#include "chre_test/runtime.h"
#include "fixture.h"
#include "gtest/gtest.h"
#include "pw_log/host_sink.h"
#include "recording_transport.h"

namespace chre_loader_test {
namespace {

constexpr uint64_t kBudget = 2'000'000;

// A host message handed to the runtime as the host link decodes it.
template <typename Make>
void FromHost(chre::fbs::ChreMessage type, Make make) {
  flatbuffers::FlatBufferBuilder b;
  const auto message = make(b);
  chre::HostProtocolChre::finalize(b, type, message.Union(), /*hostClientId=*/7);
  ASSERT_TRUE(chre::HostProtocolChre::decodeMessageFromHost(b.GetBufferPointer(), b.GetSize()));
  chre_test::Runtime::Settle();
}

// dynamic_sample loaded from the host on a running event loop, its code on
// the core. Its echo reply comes from its heap; the host link sends it at
// once, so the runtime calls the reply's free callback within the sample's
// own send: a call into the nanoapp nested in its call, whose chreHeapFree
// crosses the trampolines again.
TEST(EmulatedNanoappTest, TheRuntimeCallsTheSamplesFreeCallbackWithinItsSend) {
  ASSERT_TRUE(chre::enableLoadedCodeEmulation({.instructionBudget = kBudget}));
  namespace fbs = chre::fbs;
  constexpr uint64_t kSample = 0x0000564B00000096ull;
  pw::log_host::ScopedCapture logs;
  RecordingTransport transport;
  chre_test::Runtime runtime;
  vek::chre::loader::Init();
  chre::startHostLinkOn(transport);
  runtime.Start();

  std::ifstream in(DYNAMIC_SAMPLE_DIR "/dynamic_sample.so.signed", std::ios::binary);
  const Bytes binary((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_FALSE(binary.empty());
  FromHost(fbs::ChreMessage::LoadNanoappRequest, [&](auto& b) {
    return fbs::CreateLoadNanoappRequest(
        b, 1, kSample, 1, 0x010C0000, b.CreateVector(binary.data(), binary.size()), 0,
        static_cast<uint32_t>(binary.size()), 0, /*flags=*/1, false);
  });
  uint16_t instance = 0;
  runtime.RunOnLoop([&] { runtime.loop().findNanoappInstanceIdByAppId(kSample, &instance); });
  ASSERT_NE(instance, 0) << logs.Text();
  EXPECT_TRUE(logs.Contains("dynamic_sample started, timer")) << logs.Text();
  transport.Take();

  for (const std::string text : {"ping", "again"}) {
    FromHost(fbs::ChreMessage::NanoappMessage, [&](auto& b) {
      return fbs::CreateNanoappMessage(
          b, kSample, 0x5102, 0x0101,
          b.CreateVector(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
    });
  }
  std::vector<std::string> replies;
  for (const Bytes& bytes : transport.Take()) {
    const auto* container = fbs::GetMessageContainer(bytes.data());
    if (container->message_type() != fbs::ChreMessage::NanoappMessage) continue;
    const auto* message = container->message_as_NanoappMessage();
    EXPECT_EQ(message->app_id(), kSample);
    EXPECT_EQ(message->message_type(), 0x5103u);
    EXPECT_EQ(message->host_endpoint(), 0x0101);
    replies.emplace_back(message->message()->begin(), message->message()->end());
  }
  EXPECT_EQ(replies, (std::vector<std::string>{"ping", "again"})) << logs.Text();
  // Each reply handed back before the next echo began.
  const std::string text = logs.Text();
  const size_t first = text.find("dynamic_sample: reply of 4 bytes freed (1 of 1)");
  const size_t second_echo = text.find("dynamic_sample: echo of 5 bytes");
  ASSERT_NE(first, std::string::npos) << text;
  ASSERT_NE(second_echo, std::string::npos) << text;
  EXPECT_LT(first, second_echo);
  EXPECT_TRUE(logs.Contains("dynamic_sample: reply of 5 bytes freed (2 of 2)")) << text;
  EXPECT_FALSE(logs.Contains("it is stopped")) << text;

  runtime.RunOnLoop([&] { runtime.loop().unloadNanoapp(instance, true); });
  EXPECT_TRUE(logs.Contains("dynamic_sample ended after 0 ticks and 2 echoes (2 freed)"))
      << logs.Text();
}

}  // namespace
}  // namespace chre_loader_test
