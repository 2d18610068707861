// NanoMinion on the runtime: fragments to the host, reassembly and
// dispatch of messages from the host.

#include <cstring>

#include "gtest/gtest.h"
#include "minion/nano_minion.h"
#include "minion_test.pb.h"
#include "nanoapp_test/harness.h"
#include "pw_log/host_sink.h"

namespace {

using nanoapp_test::Harness;

// Tests both directions through a small nanoapp that hands its events to NanoMinionHandleEvent.
// Incoming traffic is built by hand, with Message making the inner header and payload and Fragment
// the outer header, so a test can damage any byte. Record stores what handlers receive, and the
// harness keeps what was sent to the host. NanoMinion's state is static and outlives a test, so
// each test initialises it and TearDown ends it.
constexpr uint64_t kAppId = 0x4E6F72766C001234;

// A host fragment: flags, index, length, data.
std::vector<uint8_t> Fragment(uint8_t id, uint8_t index, bool last, std::vector<uint8_t> data) {
  // The length is taken from the data, so a test that wants a mismatch has to change byte 3
  // afterwards.
  std::vector<uint8_t> f = {static_cast<uint8_t>(id << 4 | (last ? 1 : 0)), index,
                            static_cast<uint8_t>(data.size() >> 8),
                            static_cast<uint8_t>(data.size())};
  f.insert(f.end(), data.begin(), data.end());
  return f;
}
// Builds the message that fragments carry: type 0x77, version 3 and payload {1} become 00 00 77 03
// 01.
std::vector<uint8_t> Message(uint16_t type, uint8_t version, std::vector<uint8_t> payload) {
  std::vector<uint8_t> m = {0, static_cast<uint8_t>(type >> 8), static_cast<uint8_t>(type),
                            version};
  m.insert(m.end(), payload.begin(), payload.end());
  return m;
}

// Owns a copy of the payload, because the handler's pointer is not valid after it returns.
struct Delivery {
  uint16_t endpoint;
  uint8_t version;
  std::vector<uint8_t> payload;
};

class NanoMinionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Set before the app starts, so that no event reaches it without the handler.
    app_.handle_ = [](uint32_t, uint16_t type, const void* data) {
      NanoMinionHandleEvent(type, data);
    };
    id_ = harness_.Start(app_);
    harness_.RunIn(id_, [] { NanoMinionInit(); });
  }
  // Without this the next NanoMinionInit would return early and keep the client table and counters
  // of this test.
  void TearDown() override { NanoMinionDeinit(); }

  // Fits only clients without a descriptor: decoded messages arrive with length 0 and would be
  // stored as empty.
  static int Record(uint16_t endpoint, uint16_t, uint8_t version, const void* data, size_t length,
                    void* context) {
    const auto* bytes = static_cast<const uint8_t*>(data);
    static_cast<std::vector<Delivery>*>(context)->push_back(
        {endpoint, version, std::vector<uint8_t>(bytes, bytes + length)});
    return 0;
  }
  void FromHost(const std::vector<uint8_t>& fragment, uint16_t endpoint = 0x10,
                uint32_t type = NANO_MINION_MESSAGE_TYPE) {
    harness_.SendFromHost(kAppId, type, endpoint, fragment);
  }

  pw::log_host::ScopedCapture logs_;
  Harness harness_;
  chre_test::TestNanoapp app_{"carcrash", kAppId};
  uint16_t id_ = 0;
};

TEST_F(NanoMinionTest, SplitsMessagesIntoFragmentsOfAtMost4000Bytes) {
  std::vector<uint8_t> small(10, 0xAB);
  std::vector<uint8_t> large(5000);
  for (size_t i = 0; i < large.size(); ++i) large[i] = static_cast<uint8_t>(i);
  // Compared again at the end, to show that the fragments' heap blocks were all given back.
  const size_t live = Harness::LiveHeapBlocks();
  harness_.RunIn(id_, [&] {
    EXPECT_EQ(NanoMinionSendRawMessage(0x1234, 2, small.data(), small.size(), 0), 0);
    EXPECT_EQ(NanoMinionSendRawMessage(0x55, 1, large.data(), large.size(), 0), 0);
    // Refused before anything is sent, so the two valid calls account for all three messages
    // below: one and two fragments.
    EXPECT_EQ(NanoMinionSendRawMessage(0x55, 1, nullptr, 3, 0), -1);
  });
  const auto& sent = harness_.host_messages();
  ASSERT_EQ(sent.size(), 3u);
  // Before any message from the host, replies are broadcast.
  for (const auto& m : sent) {
    EXPECT_EQ(m.message_type, 0x401u);
    EXPECT_EQ(m.host_endpoint, 0xFFFF);
  }
  // Flags 0x01 are message id 0 and last; the length 0x0E is 14, the 10 payload bytes plus the
  // message header.
  std::vector<uint8_t> expected = {0x01, 0, 0x00, 0x0E, 0, 0x12, 0x34, 2};
  expected.insert(expected.end(), small.begin(), small.end());
  EXPECT_EQ(sent[0].bytes, expected);

  ASSERT_EQ(sent[1].bytes.size(), 4000u);
  EXPECT_EQ(sent[1].bytes[0], 0x10);  // message id 1, not last
  EXPECT_EQ(sent[1].bytes[1], 0);
  EXPECT_EQ(sent[1].bytes[2] << 8 | sent[1].bytes[3], 3996);
  // 5000 + 4 bytes of message less the 3996 already sent leave 1008, plus the fragment header.
  ASSERT_EQ(sent[2].bytes.size(), 1008u + 4);
  EXPECT_EQ(sent[2].bytes[0], 0x11);  // same id, last
  EXPECT_EQ(sent[2].bytes[1], 1);
  EXPECT_EQ(sent[2].bytes[2] << 8 | sent[2].bytes[3], 1008);
  // The payload joins again across the two fragments.
  std::vector<uint8_t> joined(sent[1].bytes.begin() + 8, sent[1].bytes.end());
  joined.insert(joined.end(), sent[2].bytes.begin() + 4, sent[2].bytes.end());
  EXPECT_EQ(joined, large);
  EXPECT_TRUE(logs_.Contains("sent MSG Type 0x55, Version 1, 5000 bytes, MessageId 1"));
  EXPECT_EQ(Harness::LiveHeapBlocks(), live);  // every fragment was freed
}

TEST_F(NanoMinionTest, ReassemblesAndDeliversToEveryMatchingClient) {
  std::vector<Delivery> exact, any, other;
  NanoMinionClient c1, c2, c3;
  NanoMinionClientStructInit(&c1, 0x77, 3, Record, nullptr, nullptr, &exact);
  NanoMinionClientStructInit(&c2, 0x77, NANO_MINION_ANY_VERSION, Record, nullptr, nullptr, &any);
  NanoMinionClientStructInit(&c3, 0x78, 3, Record, nullptr, nullptr, &other);
  for (auto* c : {&c1, &c2, &c3}) EXPECT_EQ(NanoMinionRegisterClient(c), 0);
  EXPECT_EQ(NanoMinionRegisterClient(&c1), 0);
  EXPECT_TRUE(logs_.Contains("Double-register client"));

  const std::vector<uint8_t> message = Message(0x77, 3, {1, 2, 3, 4, 5});
  // The cut after six bytes falls inside the payload, behind the header and the values 1 and 2, so
  // delivery depends on joining the parts correctly.
  FromHost(Fragment(2, 0, false, {message.begin(), message.begin() + 6}), 0x9027);
  FromHost(Fragment(2, 1, true, {message.begin() + 6, message.end()}), 0x9027);
  // Version 9 matches only the client that takes any version, so exact stays at one delivery.
  FromHost(Fragment(3, 0, true, Message(0x77, 9, {6})), 0x9027);
  ASSERT_EQ(exact.size(), 1u);
  EXPECT_EQ(exact[0].payload, (std::vector<uint8_t>{1, 2, 3, 4, 5}));
  EXPECT_EQ(exact[0].endpoint, 0x9027);
  ASSERT_EQ(any.size(), 2u);  // version 255 takes every version
  EXPECT_EQ(any[1].version, 9);
  EXPECT_TRUE(other.empty());

  // Replies now go to the host app that wrote.
  harness_.RunIn(id_, [] { NanoMinionSendRawMessage(0x77, 3, nullptr, 0, 0); });
  EXPECT_EQ(harness_.host_messages().back().host_endpoint, 0x9027);
  for (auto* c : {&c1, &c2, &c3}) EXPECT_EQ(NanoMinionUnregisterClient(c), 0);
  EXPECT_EQ(NanoMinionUnregisterClient(&c1), -1);
}

TEST_F(NanoMinionTest, MalformedFragmentsNeverReachAHandler) {
  std::vector<Delivery> got;
  NanoMinionClient client;
  NanoMinionClientStructInit(&client, 0x77, NANO_MINION_ANY_VERSION, Record, nullptr, nullptr,
                             &got);
  NanoMinionRegisterClient(&client);

  // 2000 + 100 bytes exceed the 2048-byte message.
  std::vector<uint8_t> big = Message(0x77, 1, std::vector<uint8_t>(1996, 7));
  FromHost(Fragment(1, 0, false, big));
  FromHost(Fragment(1, 1, true, std::vector<uint8_t>(100, 8)));
  EXPECT_TRUE(logs_.Contains("Message too large 2000 + 100 > 2048"));
  FromHost(Fragment(2, 0, true, Message(0x77, 1, {42})));  // index 0 starts afresh
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].payload, std::vector<uint8_t>{42});

  // A length field that disagrees is ignored without resetting.
  const std::vector<uint8_t> message = Message(0x77, 1, {1, 2, 3});
  // Holds just the message header; the three payload bytes come with the second fragment.
  FromHost(Fragment(4, 0, false, {message.begin(), message.begin() + 4}));
  std::vector<uint8_t> bad = Fragment(4, 1, true, {message.begin() + 4, message.end()});
  bad[3] = 9;
  FromHost(bad);
  EXPECT_TRUE(logs_.Contains("fragment_size 3 != parsed_fragment_size 9"));
  // The same fragment with its true length is accepted, since the bad copy left the expected index
  // at 1.
  FromHost(Fragment(4, 1, true, {message.begin() + 4, message.end()}));
  ASSERT_EQ(got.size(), 2u);

  // An index out of order resets; so does a fragment of another message id
  // or another sender in the middle of a message.
  FromHost(Fragment(5, 1, true, Message(0x77, 1, {9})));
  EXPECT_TRUE(logs_.Contains("FragmentIndex 1, expected 0, returning 0"));
  // Two pairs follow with correct indexes: the first changes the message id from 6 to 7, the
  // second keeps id 8 but changes the sender. Each must be dropped for that one difference.
  FromHost(Fragment(6, 0, false, {message.begin(), message.begin() + 4}));
  FromHost(Fragment(7, 1, true, {message.begin() + 4, message.end()}));
  FromHost(Fragment(8, 0, false, {message.begin(), message.begin() + 4}), 0x10);
  FromHost(Fragment(8, 1, true, {message.begin() + 4, message.end()}), 0x11);
  // A message of another host-message type is not NanoMinion's.
  FromHost(Fragment(9, 0, true, Message(0x77, 1, {1})), 0x10, 0x402);
  // A message shorter than its header is dropped.
  FromHost(Fragment(9, 0, true, {0, 0}));
  EXPECT_EQ(got.size(), 2u);
  NanoMinionUnregisterClient(&client);
}

// A handler that answers at once: its send must not overwrite the decoded
// message it is still reading.
struct Answering {
  std::vector<int32_t> values_after_reply;
  std::vector<uint16_t> reply_endpoints;
};
int AnswerThenRead(uint16_t endpoint, uint16_t, uint8_t, const void* data, size_t, void* context) {
  auto* state = static_cast<Answering*>(context);
  MinionTestMessage reply = MinionTestMessage_init_zero;
  reply.has_value = true;
  reply.value = -1;
  reply.has_blob = true;
  // Makes the reply much longer than the two-byte request, so a shared buffer would be visibly
  // overwritten.
  reply.blob.size = 64;
  std::memset(reply.blob.bytes, 0xEE, 64);
  NanoMinionSendMessageNew(0x90, 1, MinionTestMessage_fields, &reply, sizeof(reply));
  // Read only after the reply was encoded and sent; that order is the point of the test.
  state->values_after_reply.push_back(static_cast<const MinionTestMessage*>(data)->value);
  state->reply_endpoints.push_back(endpoint);
  return 0;
}

TEST_F(NanoMinionTest, DecodedMessagesSurviveTheHandlersReply) {
  Answering state;
  NanoMinionClient client;
  // The null destination selects the shared decode buffer, the one a reply could disturb.
  NanoMinionClientStructInit(&client, 0x90, 1, AnswerThenRead, MinionTestMessage_fields, nullptr,
                             &state);
  NanoMinionRegisterClient(&client);
  const std::vector<uint8_t> encoded = {0x08, 0x2A};  // value = 42
  FromHost(Fragment(0, 0, true, Message(0x90, 1, encoded)), 0x21);
  EXPECT_EQ(state.values_after_reply, std::vector<int32_t>{42});
  EXPECT_EQ(harness_.host_messages().back().host_endpoint, 0x21);

  FromHost(Fragment(1, 0, true, Message(0x90, 1, {0x08})));  // truncated varint
  EXPECT_TRUE(logs_.Contains("Error decoding message"));
  // The count stays at 1: the handler is not called when decoding fails.
  EXPECT_EQ(state.values_after_reply.size(), 1u);
  NanoMinionUnregisterClient(&client);
}

TEST_F(NanoMinionTest, ThirtyTwoClientsAtMost) {
  // Sized once and never grown, so the registered pointers stay valid.
  std::vector<NanoMinionClient> clients(33);
  for (size_t i = 0; i < 32; ++i) EXPECT_EQ(NanoMinionRegisterClient(&clients[i]), 0);
  EXPECT_EQ(NanoMinionRegisterClient(&clients[32]), -1);
  // Takes the pointers out of the static table before the vector is destroyed.
  for (size_t i = 0; i < 32; ++i) NanoMinionUnregisterClient(&clients[i]);
}

}  // namespace
