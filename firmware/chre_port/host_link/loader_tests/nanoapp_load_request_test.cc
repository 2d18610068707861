// Nanoapp loads requested by the host, decoded from LoadNanoappRequest
// messages on the test thread (standing for the host-receive context) and
// answered through a transport that records every write, with the signed
// lifecycle test nanoapp opened by the real loader on a running event loop.

#include <span>
#include <vector>

#include "chre.h"
#include "chre/core/event_loop_manager.h"
#include "chre/host_link/host_link_runtime.h"
#include "chre/loader/loader_init.h"
#include "chre/loader/nanoapp_load_requests.h"
#include "chre/platform/shared/host_protocol_chre.h"
#include "chre_test/runtime.h"
#include "fixture.h"
#include "gtest/gtest.h"
#include "pw_log/host_sink.h"
#include "recording_transport.h"

namespace chre_loader_test {
namespace {

namespace fbs = chre::fbs;
using chre::HostProtocolChre;

constexpr uint64_t kAppId = 0x0123456789ABCDEFull;
constexpr uint32_t kAppVersion = 3;
constexpr uint32_t kApiVersion = 0x010C0000;
constexpr uint32_t kSignedFlag = 1;

// One decoded LoadNanoappResponse. The client id comes from the container's host address and the
// rest from the response itself. The defaulted comparison lets a test check a whole sequence,
// order included, in one EXPECT_EQ.
struct Response {
  uint16_t client;
  uint32_t transaction;
  uint32_t fragment;
  bool success;
  bool operator==(const Response&) const = default;
};

// gtest finds this operator through the type's namespace and uses it to print both lists when they
// differ.
std::ostream& operator<<(std::ostream& out, const Response& r) {
  return out << "{client " << r.client << " txn " << r.transaction << " fragment " << r.fragment
             << (r.success ? " ok}" : " failed}");
}

class LoadRequestTest : public ::testing::Test {
 protected:
  // The fixture's own transport goes into the host link before the runtime starts. elf_ is the
  // image without a signature; it is mapped here and also sent as it stands by the test of refused
  // binaries.
  void SetUp() override {
    elf_ = ReadFixture("lifecycle_nanoapp.so");
    signed_ = ReadFixture("lifecycle_nanoapp.so.signed");
    MapLifecycleNanoapp(elf_);
    vek::chre::loader::Init();
    chre::startHostLinkOn(transport_);
    runtime_.Start();
  }

  // The load manager is not a member of the fixture, so a transaction that a test leaves open is
  // marked failed here. AFragmentWithNothingPendingFails needs to find none pending.
  void TearDown() override { chre::getNanoappLoadManager().markFailure(); }

  // `total` is the size of the whole image even when `data` is one fragment, and fragment 0 stands
  // for a binary sent in one piece. Decoding must succeed even for a load that is refused, since
  // the refusal shows in the response. Settling before the return lets callers look at responses
  // and hooks straight away.
  void Send(uint16_t client, uint32_t transaction, uint32_t fragment, std::span<const uint8_t> data,
            size_t total, bool respondBeforeStart = false, uint32_t flags = kSignedFlag) {
    flatbuffers::FlatBufferBuilder b;
    auto request = fbs::CreateLoadNanoappRequest(
        b, transaction, kAppId, kAppVersion, kApiVersion, b.CreateVector(data.data(), data.size()),
        fragment, static_cast<uint32_t>(total), 0, flags, respondBeforeStart);
    HostProtocolChre::finalize(b, fbs::ChreMessage::LoadNanoappRequest, request.Union(), client);
    ASSERT_TRUE(HostProtocolChre::decodeMessageFromHost(b.GetBufferPointer(), b.GetSize()));
    chre_test::Runtime::Settle();
  }

  // Sends the image in `parts` fragments numbered from 1.
  void SendInFragments(uint16_t client, uint32_t transaction, const Bytes& image, size_t parts) {
    // Rounds up so that `parts` steps cover the image: 10 bytes in 3 parts give a step of 4 and
    // fragments of 4, 4 and 2 bytes. The clamp on the end keeps the last one inside the image.
    const size_t step = (image.size() + parts - 1) / parts;
    for (size_t i = 0; i < parts; ++i) {
      const size_t begin = i * step;
      const size_t end = std::min(image.size(), begin + step);
      Send(client, transaction, static_cast<uint32_t>(i + 1),
           std::span(image).subspan(begin, end - begin), image.size());
    }
  }

  // Takes the writes out of the transport, so each call reports only what was answered since the
  // previous one. Messages of other types are verified and then skipped.
  std::vector<Response> Responses() {
    std::vector<Response> responses;
    for (const auto& bytes : transport_.Take()) {
      EXPECT_TRUE(HostProtocolChre::verifyMessage(bytes.data(), bytes.size()));
      const auto* container = fbs::GetMessageContainer(bytes.data());
      if (container->message_type() != fbs::ChreMessage::LoadNanoappResponse) continue;
      const auto* response = container->message_as_LoadNanoappResponse();
      responses.push_back({container->host_addr()->client_id(), response->transaction_id(),
                           response->fragment_id(), response->success()});
    }
    return responses;
  }

  // The lookup runs on the loop's thread and writes to a local through a reference, so it has to
  // finish before this returns. The result stays 0 when no nanoapp has the id, which the tests
  // read as "not loaded".
  uint16_t InstanceOf(uint64_t appId) {
    uint16_t instance = 0;
    runtime_.RunOnLoop([&] { runtime_.loop().findNanoappInstanceIdByAppId(appId, &instance); });
    return instance;
  }

  Bytes elf_;
  Bytes signed_;
  chre_test::Runtime runtime_;
  RecordingTransport transport_;
  pw::log_host::ScopedCapture logs_;
};

TEST_F(LoadRequestTest, AWholeBinaryIsAnsweredAfterItsStartWithTheStartResult) {
  // 99 is a count the test would not reach, so reading 0 later proves both that the hook ran and
  // that nothing had been written by then.
  size_t writtenAtStart = 99;
  StartHook() = [&] { writtenAtStart = transport_.Count(); };
  Send(5, 40, 0, signed_, signed_.size());
  EXPECT_EQ(writtenAtStart, 0u);
  EXPECT_EQ(Responses(), (std::vector<Response>{{5, 40, 0, true}}));
  EXPECT_NE(InstanceOf(kAppId), 0);
  EXPECT_EQ(Trace(), 1u);  // its constructor ran

  // A nanoapp whose start fails: the answer carries the failure.
  const uint16_t instance = InstanceOf(kAppId);
  runtime_.RunOnLoop([&] { runtime_.loop().unloadNanoapp(instance, true); });
  // The trace reads as decimal digits added in order: 1 for the constructor, then 2 for the exit
  // callback and 3 for the destructor, giving 123.
  EXPECT_EQ(Trace(), 123u);  // unloading closed it: exit callback, then destructor
  StartResult() = false;
  Send(5, 41, 0, signed_, signed_.size());
  EXPECT_EQ(Responses(), (std::vector<Response>{{5, 41, 0, false}}));
  // The failed start leaves no instance behind, so the id is no longer found.
  EXPECT_EQ(InstanceOf(kAppId), 0);
}

TEST_F(LoadRequestTest, RespondBeforeStartAnswersBeforeTheStart) {
  size_t writtenAtStart = 99;
  StartHook() = [&] { writtenAtStart = transport_.Count(); };
  Send(5, 42, 0, signed_, signed_.size(), /*respondBeforeStart=*/true);
  // The one write already present when the start hook runs is the response, so its success cannot
  // depend on how the start ends.
  EXPECT_EQ(writtenAtStart, 1u);
  EXPECT_EQ(Responses(), (std::vector<Response>{{5, 42, 0, true}}));
  EXPECT_NE(InstanceOf(kAppId), 0);
}

TEST_F(LoadRequestTest, FragmentsAreAnsweredOneByOneAndARepeatIsRefused) {
  // Rounded up as in SendInFragments; the parts are cut by hand here so that one can be sent
  // twice.
  const size_t step = (signed_.size() + 2) / 3;
  auto part = [&](size_t i) {
    const size_t begin = i * step;
    return std::span<const uint8_t>(signed_).subspan(
        begin, std::min(signed_.size(), begin + step) - begin);
  };
  Send(6, 50, 1, part(0), signed_.size());
  Send(6, 50, 2, part(1), signed_.size());
  Send(6, 50, 2, part(1), signed_.size());  // repeated
  // The refused repeat does not move the expected number on: 3 is still awaited, so the real third
  // fragment completes the load.
  EXPECT_TRUE(logs_.Contains("Unexpected load fragment: expected host 6transaction 50 fragment 3"));
  Send(6, 50, 3, part(2), signed_.size());
  EXPECT_EQ(Responses(),
            (std::vector<Response>{
                {6, 50, 1, true}, {6, 50, 2, true}, {6, 50, 2, false}, {6, 50, 3, true}}));
  EXPECT_NE(InstanceOf(kAppId), 0);
}

TEST_F(LoadRequestTest, AFragmentWithNothingPendingFails) {
  // Fragment 2 arrives without a fragment 1 to open the transaction, so there is nothing to add it
  // to.
  Send(6, 51, 2, std::span(signed_).first(10), signed_.size());
  EXPECT_EQ(Responses(), (std::vector<Response>{{6, 51, 2, false}}));
  EXPECT_TRUE(logs_.Contains("No pending load transaction exists"));
}

TEST_F(LoadRequestTest, ANewTransactionOverridesThePendingOne) {
  // Leaves transaction 60 open after 100 bytes, with fragment 2 expected next.
  Send(6, 60, 1, std::span(signed_).first(100), signed_.size());
  SendInFragments(7, 61, signed_, 2);
  // Client 6 gets a failure for fragment 2, which it never sent: that is how its open transaction
  // is ended. It comes before client 7's first answer, and both fragments of client 7 then
  // succeed.
  EXPECT_EQ(Responses(),
            (std::vector<Response>{
                {6, 60, 1, true}, {6, 60, 2, false}, {7, 61, 1, true}, {7, 61, 2, true}}));
  EXPECT_NE(InstanceOf(kAppId), 0);
}

TEST_F(LoadRequestTest, UnsignedAndDamagedBinariesAreRefused) {
  // Flag "signed" clear: refused before any byte is kept.
  Send(8, 70, 0, signed_, signed_.size(), false, /*flags=*/0);
  EXPECT_TRUE(logs_.Contains("Unable to load unsigned nanoapps"));
  // Marked signed but carrying no signature, and a flipped byte.
  Send(8, 71, 0, elf_, elf_.size());
  // Works on a copy so that signed_ stays intact. The XOR flips a single bit a third of the way
  // into the image.
  Bytes flipped = signed_;
  flipped[flipped.size() / 3] ^= 0x40;
  Send(8, 72, 0, flipped, flipped.size());
  EXPECT_EQ(Responses(),
            (std::vector<Response>{{8, 70, 0, false}, {8, 71, 0, false}, {8, 72, 0, false}}));
  // Two, not three: transaction 70 was turned away by its flag before authentication, while 71 and
  // 72 both got that far.
  EXPECT_EQ(logs_.Count("Unable to authenticate 0x123456789abcdef not loading"), 2u);
  EXPECT_EQ(InstanceOf(kAppId), 0);
  // Zero means that not even the constructor ran.
  EXPECT_EQ(Trace(), 0u);  // nothing of it ran
}

TEST_F(LoadRequestTest, TheLoadedNanoappAnswersEventsThroughTheSeam) {
  Send(5, 80, 0, signed_, signed_.size());
  const uint16_t instance = InstanceOf(kAppId);
  ASSERT_NE(instance, 0);
  runtime_.RunOnLoop([&] {
    chre::EventLoopManagerSingleton::get()->postEventOrDie(0x0401, nullptr, nullptr, instance);
  });
  // Waits for the posted event to be delivered; before that the sum could still lack it.
  chre_test::Runtime::Settle();
  // Only one event was posted to the nanoapp, so the sum is that event's type.
  EXPECT_EQ(EventSum(), 0x0401u);
  EXPECT_TRUE(logs_.Contains("Nanoapp loaded: lifecycle (0x0123456789abcdef) version 0x3"));
}

}  // namespace
}  // namespace chre_loader_test
