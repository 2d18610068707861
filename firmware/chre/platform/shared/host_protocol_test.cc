// The host protocol: encoders, verification and the decoder's dispatch.

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "chre/platform/shared/host_protocol_chre.h"
#include "chre/util/dynamic_vector.h"
#include "chre_test/firmware_doubles.h"
#include "chre_test/flatc_json.h"
#include "chre_test/recorded_host_messages.h"
#include "gtest/gtest.h"
#include "pw_log/host_sink.h"

namespace {

using chre::ChreFlatBufferBuilder;
using chre::HostProtocolChre;
namespace fbs = chre::fbs;

using Bytes = std::vector<uint8_t>;

// Copies the bytes out, so the result outlives the builder. The builder must hold a finished
// buffer by now, as FlatBuffers asserts on reading one that is not.
Bytes Finish(flatbuffers::FlatBufferBuilder& builder) {
  return Bytes(builder.GetBufferPointer(), builder.GetBufferPointer() + builder.GetSize());
}

// Wraps a table in the container that decodeMessageFromHost expects. The table must be complete
// and come from the same builder, since its offset means nothing in another one and FlatBuffers
// cannot start a table while another is open. The default client id 7 is the 7 in the expected
// calls of the dispatch test.
template <typename Table>
Bytes Container(flatbuffers::FlatBufferBuilder& builder, fbs::ChreMessage type,
                flatbuffers::Offset<Table> message, uint16_t clientId = 7) {
  HostProtocolChre::finalize(builder, type, message.Union(), clientId);
  return Finish(builder);
}

// The returned pointer looks into `bytes`, so the caller must keep that vector alive and unchanged
// while using it. A failed verification is reported but does not stop here, because gtest's ASSERT
// macros cannot be used in a function that returns a value.
const fbs::MessageContainer* Read(const Bytes& bytes) {
  EXPECT_TRUE(HostProtocolChre::verifyMessage(bytes.data(), bytes.size()));
  return fbs::GetMessageContainer(bytes.data());
}

// The recording and the heap limit live outside the fixture and are shared by the tests. SetUp
// therefore clears the recording, and TearDown lifts any heap limit even when a failed ASSERT left
// the test body early.
class HostProtocolTest : public ::testing::Test {
 protected:
  void SetUp() override { chre_test::ResetRecorded(); }
  void TearDown() override { chre_test::AllowMainHeap(); }

  bool Decode(const Bytes& bytes) {
    return HostProtocolChre::decodeMessageFromHost(bytes.data(), bytes.size());
  }
  const std::vector<std::string>& Calls() { return chre_test::Recorded().calls; }

  // As a member it spans the whole test body, so a test can look for a line logged several steps
  // or loop rounds earlier.
  pw::log_host::ScopedCapture logs_;
};

TEST_F(HostProtocolTest, NanoappMessageOf4000BytesRoundTrips) {
  Bytes payload(HostProtocolChre::kMaxMessageSize);
  // Keeps the low eight bits: index 36 gives 252 and index 37 gives 259 - 256 = 3. Since 7 is odd,
  // 256 neighbouring bytes all differ, so a copy shifted by a few bytes would not compare equal.
  for (size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<uint8_t>(i * 7);
  ChreFlatBufferBuilder builder(payload.size() + 88);
  HostProtocolChre::encodeNanoappMessage(builder, 0x0123456789ABCDEF, 0x11223344, 0x0042,
                                         payload.data(), payload.size(), /*permissions=*/0x5,
                                         /*messagePermissions=*/0x1, /*wokeHost=*/true,
                                         /*isReliable=*/false, /*sequenceNumber=*/0);
  // Checked before the bytes are taken, because an encoder returns normally even when its builder
  // ran out of memory.
  ASSERT_FALSE(builder.failed());
  const Bytes bytes = Finish(builder);

  const auto* container = Read(bytes);
  // encodeNanoappMessage takes no client id, and the container then carries 0.
  EXPECT_EQ(container->host_addr()->client_id(), 0);
  const auto* message = container->message_as_NanoappMessage();
  // The accessor gives null when the container holds another type, so this has to stop the test
  // before the fields are read.
  ASSERT_NE(message, nullptr);
  // Both permission words and the wake flag are checked in the encoded bytes, because
  // handleNanoappMessage has no parameters for them and the recording cannot show them.
  EXPECT_EQ(message->permissions(), 0x5u);
  EXPECT_EQ(message->message_permissions(), 0x1u);
  EXPECT_TRUE(message->woke_host());

  // The same table serves both directions, so the hub's own encoding can be fed to the decoder as
  // if the host had sent it.
  ASSERT_TRUE(Decode(bytes));
  const auto& recorded = chre_test::Recorded();
  EXPECT_EQ(recorded.appId, 0x0123456789ABCDEFu);
  EXPECT_EQ(recorded.messageType, 0x11223344u);
  EXPECT_EQ(recorded.hostEndpoint, 0x0042);
  EXPECT_EQ(recorded.message, payload);
  EXPECT_FALSE(recorded.isReliable);
}

TEST_F(HostProtocolTest, NanoappMessageWithoutEndpointArrivesWithTheInvalidEndpoint) {
  flatbuffers::FlatBufferBuilder builder;
  const uint8_t byte = 9;
  // The vector has to be written before the message builder opens its table, since FlatBuffers
  // does not allow one to be built inside the other.
  auto data = builder.CreateVector(&byte, 1);
  // Adding fields one at a time lets the host endpoint be left out. A reader then sees the
  // schema's default for it, which has to come out as the unspecified endpoint.
  fbs::NanoappMessageBuilder message(builder);
  message.add_app_id(5);
  message.add_message(data);
  message.add_is_reliable(true);
  message.add_message_sequence_number(77);
  ASSERT_TRUE(Decode(Container(builder, fbs::ChreMessage::NanoappMessage, message.Finish())));
  EXPECT_EQ(chre_test::Recorded().hostEndpoint, CHRE_HOST_ENDPOINT_UNSPECIFIED);
  EXPECT_TRUE(chre_test::Recorded().isReliable);
  EXPECT_EQ(chre_test::Recorded().messageSequenceNumber, 77u);
}

TEST_F(HostProtocolTest, RefusesTruncatedAndNullBuffers) {
  flatbuffers::FlatBufferBuilder builder;
  Bytes bytes =
      Container(builder, fbs::ChreMessage::HubInfoRequest, fbs::CreateHubInfoRequest(builder));
  // FlatBuffers fills a buffer from its end towards its start, so the last byte belongs to the
  // request table, which was written first. Without it that table runs past the end of the buffer.
  bytes.pop_back();
  EXPECT_FALSE(Decode(bytes));
  EXPECT_TRUE(logs_.Contains("Dropping invalid/corrupted message from host (length " +
                             std::to_string(bytes.size()) + ")"));
  // The length is not zero, so the null pointer itself has to be the reason for the refusal.
  EXPECT_FALSE(HostProtocolChre::decodeMessageFromHost(nullptr, 16));
  EXPECT_TRUE(Calls().empty());
}

// Tables written field by field: the generated builders refuse to leave out
// a required field.
TEST_F(HostProtocolTest, RefusesAContainerWithoutItsRequiredFields) {
  flatbuffers::FlatBufferBuilder builder;
  auto request = fbs::CreateHubInfoRequest(builder);
  // finalize would write the host address from its client id, so this container is put together by
  // hand up to its root.
  const auto container = builder.StartTable();  // no host address
  // AddElement skips a value equal to its last argument. The type differs from 0, so it is
  // written, and the missing address stays the one gap in the container.
  builder.AddElement<uint8_t>(fbs::MessageContainer::VT_MESSAGE_TYPE,
                              static_cast<uint8_t>(fbs::ChreMessage::HubInfoRequest), 0);
  builder.AddOffset(fbs::MessageContainer::VT_MESSAGE, request.Union());
  builder.Finish(flatbuffers::Offset<fbs::MessageContainer>(builder.EndTable(container)));
  EXPECT_FALSE(Decode(Finish(builder)));

  flatbuffers::FlatBufferBuilder noPayload;
  const auto message = noPayload.StartTable();  // no message bytes
  noPayload.AddElement<uint64_t>(fbs::NanoappMessage::VT_APP_ID, 1, 0);
  // Here the container is complete and the gap is in the table inside it, which shows that
  // verification follows the union into its payload.
  EXPECT_FALSE(
      Decode(Container(noPayload, fbs::ChreMessage::NanoappMessage,
                       flatbuffers::Offset<fbs::NanoappMessage>(noPayload.EndTable(message)))));
  EXPECT_TRUE(Calls().empty());
}

// Passing verification is not enough to be dispatched. Both buffers are well formed, yet the
// decoder returns false, logs the type's number and calls no handler.
TEST_F(HostProtocolTest, VerifiedOnlyTypesAreRefusedAsUnexpected) {
  {
    flatbuffers::FlatBufferBuilder builder;
    auto log = fbs::CreateLogMessage(builder, builder.CreateVector(Bytes{1, 2, 3}));
    const Bytes bytes = Container(builder, fbs::ChreMessage::LogMessage, log);
    EXPECT_TRUE(HostProtocolChre::verifyMessage(bytes.data(), bytes.size()));
    EXPECT_FALSE(Decode(bytes));
    EXPECT_TRUE(logs_.Contains("Got invalid/unexpected message type 10"));
  }
  {
    flatbuffers::FlatBufferBuilder builder;
    const Bytes bytes = Container(builder, fbs::ChreMessage::UnregisterMessageHub,
                                  fbs::CreateUnregisterMessageHub(builder, 3));
    EXPECT_TRUE(HostProtocolChre::verifyMessage(bytes.data(), bytes.size()));
    EXPECT_FALSE(Decode(bytes));
    EXPECT_TRUE(logs_.Contains("Got invalid/unexpected message type 40"));
  }
  EXPECT_TRUE(Calls().empty());
}

// Each case builds one request and names the exact text its handler should record. The 7 in a text
// is the container's client id; handlers without a client id parameter, such as the one for socket
// capabilities, leave it out.
TEST_F(HostProtocolTest, DispatchesRequestsWithTheirClientId) {
  struct Case {
    const char* name;
    // A plain function pointer is enough because the lambdas capture nothing. Each gets a fresh
    // builder, as a finished one cannot take a second message.
    Bytes (*make)(flatbuffers::FlatBufferBuilder&);
    const char* call;  // empty: handled without a handler
  };
  const Case cases[] = {
      {"hub info",
       [](flatbuffers::FlatBufferBuilder& b) {
         return Container(b, fbs::ChreMessage::HubInfoRequest, fbs::CreateHubInfoRequest(b));
       },
       "hub info 7"},
      {"nanoapp list",
       [](flatbuffers::FlatBufferBuilder& b) {
         return Container(b, fbs::ChreMessage::NanoappListRequest,
                          fbs::CreateNanoappListRequest(b));
       },
       "nanoapp list 7"},
      {"debug dump",
       [](flatbuffers::FlatBufferBuilder& b) {
         return Container(b, fbs::ChreMessage::DebugDumpRequest, fbs::CreateDebugDumpRequest(b));
       },
       "debug dump 7"},
      {"self test",
       [](flatbuffers::FlatBufferBuilder& b) {
         return Container(b, fbs::ChreMessage::SelfTestRequest, fbs::CreateSelfTestRequest(b));
       },
       "self test 7"},
      {"socket capabilities",
       [](flatbuffers::FlatBufferBuilder& b) {
         return Container(b, fbs::ChreMessage::BtSocketCapabilitiesRequest,
                          fbs::CreateBtSocketCapabilitiesRequest(b));
       },
       "socket capabilities"},
      {"unload",
       [](flatbuffers::FlatBufferBuilder& b) {
         // The recorded text reads client 7, transaction 12, app 99, and "system" for the true
         // flag that allows unloading a system nanoapp.
         return Container(b, fbs::ChreMessage::UnloadNanoappRequest,
                          fbs::CreateUnloadNanoappRequest(b, 12, 99, true));
       },
       "unload 7 12 99 system"},
      {"load",
       [](flatbuffers::FlatBufferBuilder& b) {
         auto binary = b.CreateVector(Bytes(10, 0xAA));
         // The recorded text reads client 7, transaction 3, app 44, 10 bytes in this fragment,
         // fragment 1, 30 bytes in the whole binary, and "before" for answering ahead of the
         // start. The fragment length comes from the vector and is separate from the total.
         return Container(
             b, fbs::ChreMessage::LoadNanoappRequest,
             fbs::CreateLoadNanoappRequest(b, 3, 44, 1, 0x010C0000, binary, 1, 30, 0, 0, true));
       },
       "load 7 3 44 10 1 30 before"},
      {"endpoint disconnected",
       [](flatbuffers::FlatBufferBuilder& b) {
         // 0x33 is recorded in decimal, as 51.
         return Container(b, fbs::ChreMessage::HostEndpointDisconnected,
                          fbs::CreateHostEndpointDisconnected(b, 0x33));
       },
       "endpoint disconnected 51"},
      {"debug configuration",
       [](flatbuffers::FlatBufferBuilder& b) {
         return Container(b, fbs::ChreMessage::DebugConfiguration,
                          fbs::CreateDebugConfiguration(b, true));
       },
       "debug configuration crash"},
      {"delivery status",
       [](flatbuffers::FlatBufferBuilder& b) {
         return Container(b, fbs::ChreMessage::MessageDeliveryStatus,
                          fbs::CreateMessageDeliveryStatus(b, 5, 2));
       },
       "delivery status 5 2"},
      {"time sync",
       [](flatbuffers::FlatBufferBuilder& b) {
         // This and the three cases after it are accepted although HostMessageHandlers declares no
         // method for them. Decode must return true and the recording must stay empty.
         return Container(b, fbs::ChreMessage::TimeSyncMessage, fbs::CreateTimeSyncMessage(b, -5));
       },
       ""},
      {"nan update",
       [](flatbuffers::FlatBufferBuilder& b) {
         return Container(b, fbs::ChreMessage::NanConfigurationUpdate,
                          fbs::CreateNanConfigurationUpdate(b, true));
       },
       ""},
      {"pulse",
       [](flatbuffers::FlatBufferBuilder& b) {
         return Container(b, fbs::ChreMessage::PulseRequest, fbs::CreatePulseRequest(b));
       },
       ""},
      {"close response",
       [](flatbuffers::FlatBufferBuilder& b) {
         return Container(b, fbs::ChreMessage::BtSocketCloseResponse,
                          fbs::CreateBtSocketCloseResponse(b, 8));
       },
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Calls add up in the recording, so each round has to start from an empty list.
    chre_test::ResetRecorded();
    flatbuffers::FlatBufferBuilder builder;
    EXPECT_TRUE(Decode(c.make(builder)));
    if (c.call[0] == '\0') {
      EXPECT_TRUE(Calls().empty());
    } else {
      // Compares the whole list, so a request that is dispatched twice fails as well.
      EXPECT_EQ(Calls(), std::vector<std::string>{c.call});
    }
  }
}

// Builds the announcement with both texts as signed byte vectors. `nameNul` set to false drops the
// terminator of the name; the tag keeps its own.
Bytes EndpointConnected(const std::string& name, const std::string& tag, bool nameNul = true) {
  flatbuffers::FlatBufferBuilder builder;
  auto text = [&builder](const std::string& s, bool nul) {
    std::vector<int8_t> bytes(s.begin(), s.end());
    if (nul) bytes.push_back(0);
    return builder.CreateVector(bytes);
  };
  // Both vectors are written before the table that refers to them is begun.
  auto nameOffset = text(name, nameNul);
  auto tagOffset = text(tag, true);
  return Container(builder, fbs::ChreMessage::HostEndpointConnected,
                   fbs::CreateHostEndpointConnected(builder, 0x21, 3, nameOffset, tagOffset));
}

TEST_F(HostProtocolTest, EndpointNamesAreCutToTheirField) {
  ASSERT_TRUE(Decode(EndpointConnected(std::string(60, 'n'), "tag")));
  // Refers into the recording, so it is read before the next Decode replaces the endpoint.
  const auto& info = *chre_test::Recorded().connectedEndpoint;
  EXPECT_EQ(info.hostEndpointId, 0x21);
  EXPECT_EQ(info.hostEndpointType, 3);
  EXPECT_TRUE(info.isNameValid);
  // 60 characters go in and 50 come out, followed by a terminator; the surplus is cut and the
  // announcement is still accepted.
  EXPECT_EQ(std::string(info.endpointName), std::string(50, 'n'));
  EXPECT_TRUE(info.isTagValid);
  EXPECT_STREQ(info.endpointTag, "tag");

  // An empty name is no name; a short one without its NUL is still ended.
  ASSERT_TRUE(Decode(EndpointConnected("", "", /*nameNul=*/false)));
  // The two texts are empty in different ways: the name vector has no elements, while the tag
  // vector holds a single NUL. Both must count as absent.
  EXPECT_FALSE(chre_test::Recorded().connectedEndpoint->isNameValid);
  EXPECT_FALSE(chre_test::Recorded().connectedEndpoint->isTagValid);
  ASSERT_TRUE(Decode(EndpointConnected("abc", "", /*nameNul=*/false)));
  EXPECT_STREQ(chre_test::Recorded().connectedEndpoint->endpointName, "abc");
}

// getStringFromByteVector hands out a pointer to the vector's own bytes, so it can accept just
// those that end in a NUL and gives null otherwise. That is stricter than endpoint names, where an
// unterminated "abc" is accepted.
TEST_F(HostProtocolTest, StringRuleNeedsAFinalNul) {
  flatbuffers::FlatBufferBuilder builder;
  const int8_t withNul[] = {'o', 'k', 0};
  const int8_t withoutNul[] = {'n', 'o'};
  // The vector itself is made the root, with no table around it, and GetRoot reads it back in the
  // same way.
  builder.Finish(builder.CreateVector(withNul, 3));
  const auto* ok = flatbuffers::GetRoot<flatbuffers::Vector<int8_t>>(builder.GetBufferPointer());
  EXPECT_STREQ(HostProtocolChre::getStringFromByteVector(ok), "ok");

  flatbuffers::FlatBufferBuilder other;
  other.Finish(other.CreateVector(withoutNul, 2));
  EXPECT_EQ(HostProtocolChre::getStringFromByteVector(
                flatbuffers::GetRoot<flatbuffers::Vector<int8_t>>(other.GetBufferPointer())),
            nullptr);
  EXPECT_EQ(HostProtocolChre::getStringFromByteVector(nullptr), nullptr);
}

// FlatBuffers does not check that an enum value is a known one, so these numbers pass verification
// and the decoder's conversion has to filter them. An unknown setting or state is logged and
// dropped, while Decode still returns true.
TEST_F(HostProtocolTest, OnlyKnownSettingsAndStatesChangeAnything) {
  struct Case {
    int8_t setting;
    int8_t state;
    bool changes;
  };
  // 4 is accepted and 5 is not, which marks the upper end of the settings; -1 checks below the
  // lower end. In the pair 1 and 2 the state is the value that gets refused.
  for (const Case c : {Case{4, 1, true}, Case{0, 0, true}, Case{5, 1, false}, Case{1, 2, false},
                       Case{-1, 0, false}}) {
    // Widened to int because an int8_t would be printed as a character.
    SCOPED_TRACE(::testing::Message() << int{c.setting} << "/" << int{c.state});
    chre_test::ResetRecorded();
    flatbuffers::FlatBufferBuilder builder;
    ASSERT_TRUE(Decode(
        Container(builder, fbs::ChreMessage::SettingChangeMessage,
                  fbs::CreateSettingChangeMessage(builder, static_cast<fbs::Setting>(c.setting),
                                                  static_cast<fbs::SettingState>(c.state)))));
    EXPECT_EQ(chre_test::Recorded().settings.size(), c.changes ? 1u : 0u);
  }
  EXPECT_TRUE(logs_.Contains("Unknown setting 5"));
  EXPECT_TRUE(logs_.Contains("Unknown state 2"));
}

// Varies the connection handle and one channel value and fixes the rest. `remoteMps` fills the
// remote MPS of an LE channel but the maximum frame size of an RFCOMM one.
Bytes SocketOpen(fbs::ChannelInfo type, int32_t aclHandle, int32_t remoteMps) {
  flatbuffers::FlatBufferBuilder builder;
  auto name = HostProtocolChre::addStringAsByteVector(builder, "sock");
  // Stays a null offset for any other channel type, so the request is then sent without a channel
  // table.
  flatbuffers::Offset<void> channel;
  if (type == fbs::ChannelInfo::LeCocChannelInfo) {
    // The arguments run local CID, remote CID, PSM, local MTU, remote MTU, local MPS, remote MPS,
    // receive credits, transmit credits. BtSocketLeCocDescription orders its fields differently,
    // so distinct values are used to expose a swapped pair.
    channel =
        fbs::CreateLeCocChannelInfo(builder, 0x40, 0x41, 0x80001, 512, 256, 100, remoteMps, 9, 8)
            .Union();
  } else if (type == fbs::ChannelInfo::RfcommChannelInfo) {
    channel = fbs::CreateRfcommChannelInfo(builder, 1, 2, 3, 4, 5, 6, 7, remoteMps, true).Union();
  }
  return Container(builder, fbs::ChreMessage::BtSocketOpen,
                   fbs::CreateBtSocketOpen(builder, 900, name, aclHandle, type, channel,
                                           /*hubId=*/55, /*endpointId=*/66));
}

TEST_F(HostProtocolTest, SocketOpenPassesTheChannelAndRefusesValuesAbove16Bits) {
  // 0xFFFF is the largest value that fits a 16-bit field and must still pass.
  ASSERT_TRUE(Decode(SocketOpen(fbs::ChannelInfo::LeCocChannelInfo, 0x0ABC, 0xFFFF)));
  // 524289 is the PSM 0x80001. It needs more than 16 bits and is let through, as the PSM is kept
  // in 32 bits.
  EXPECT_EQ(Calls().back(), "socket open le coc 55 sock 524289");
  const auto& socket = *chre_test::Recorded().leCocSocket;
  EXPECT_EQ(socket.socketId, 900u);
  EXPECT_EQ(socket.endpointId, 66u);
  EXPECT_EQ(socket.aclConnectionHandle, 0x0ABC);
  EXPECT_EQ(socket.localCid, 0x40);
  EXPECT_EQ(socket.remoteCid, 0x41);
  EXPECT_EQ(socket.localMtu, 512);
  EXPECT_EQ(socket.remoteMtu, 256);
  EXPECT_EQ(socket.localMps, 100);
  EXPECT_EQ(socket.remoteMps, 0xFFFF);
  EXPECT_EQ(socket.initialRxCredits, 9);
  EXPECT_EQ(socket.initialTxCredits, 8);

  // Each request has one value out of range. Plain narrowing would hide them: 0x10000 would become
  // 0, and -1 would become 65535.
  for (const Bytes& refused : {SocketOpen(fbs::ChannelInfo::LeCocChannelInfo, 0x10000, 1),
                               SocketOpen(fbs::ChannelInfo::LeCocChannelInfo, 1, 0x10000),
                               SocketOpen(fbs::ChannelInfo::RfcommChannelInfo, 1, -1)}) {
    chre_test::ResetRecorded();
    // The message itself is valid, so Decode returns true and the refusal travels through
    // handleBtSocketOpenRefused with the socket id that the answer needs.
    ASSERT_TRUE(Decode(refused));
    EXPECT_EQ(Calls(), std::vector<std::string>{"socket open refused 900 Invalid channel value"});
  }

  chre_test::ResetRecorded();
  ASSERT_TRUE(Decode(SocketOpen(fbs::ChannelInfo::RfcommChannelInfo, 2, 700)));
  EXPECT_EQ(Calls(), std::vector<std::string>{"socket open rfcomm 55 sock"});
  EXPECT_EQ(chre_test::Recorded().rfcommSocket->maxFrameSize, 700);
  EXPECT_TRUE(chre_test::Recorded().rfcommSocket->muxInitiator);

  chre_test::ResetRecorded();
  // With no channel type there is neither an open nor a refusal call, just a log line, although
  // the message counts as decoded.
  ASSERT_TRUE(Decode(SocketOpen(fbs::ChannelInfo::NONE, 2, 0)));
  EXPECT_TRUE(Calls().empty());
  EXPECT_TRUE(logs_.Contains("Unsupported BT Socket Open Channel Info Type 0"));
}

TEST_F(HostProtocolTest, SocketOpenResponseStatusAndEmptyReason) {
  ChreFlatBufferBuilder builder(52);
  HostProtocolChre::encodeBtSocketOpenResponse(builder, 17, true, nullptr);
  const Bytes bytes = Finish(builder);
  const auto* response = Read(bytes)->message_as_BtSocketOpenResponse();
  ASSERT_NE(response, nullptr);
  EXPECT_EQ(response->socketId(), 17);
  EXPECT_EQ(response->status(), fbs::BtSocketOpenStatus::SUCCESS);
  // A null reason is sent as an empty string, so the vector is present and holds its NUL alone. A
  // reader can use it without a null check.
  ASSERT_EQ(response->reason()->size(), 1u);
  EXPECT_EQ(response->reason()->Get(0), 0);

  ChreFlatBufferBuilder failed(52);
  HostProtocolChre::encodeBtSocketOpenResponse(failed, 18, false, "RFCOMM not supported");
  const Bytes failedBytes = Finish(failed);
  const auto* failure = Read(failedBytes)->message_as_BtSocketOpenResponse();
  EXPECT_EQ(failure->status(), fbs::BtSocketOpenStatus::FAILURE);
  EXPECT_STREQ(HostProtocolChre::getStringFromByteVector(failure->reason()),
               "RFCOMM not supported");
}

// Encoders with a client id parameter must put it in the container so that the answer reaches the
// client that asked; the others leave 0 there.
TEST_F(HostProtocolTest, EncodersAnswerTheRequestingClient) {
  ChreFlatBufferBuilder load(52);
  HostProtocolChre::encodeLoadNanoappResponse(load, 9, 100, true, 3);
  Bytes bytes = Finish(load);
  // Looks into `bytes`, so its checks come before `bytes` is assigned the next message.
  const auto* container = Read(bytes);
  EXPECT_EQ(container->host_addr()->client_id(), 9);
  EXPECT_EQ(container->message_as_LoadNanoappResponse()->fragment_id(), 3u);

  ChreFlatBufferBuilder data(64);
  const char text[] = "abc";  // three bytes, no terminator added
  HostProtocolChre::encodeDebugDumpData(data, 4, text, 3);
  bytes = Finish(data);
  // Debug text travels by its length, without a NUL. A receiver has to use the size, because
  // getStringFromByteVector would give null for it.
  EXPECT_EQ(Read(bytes)->message_as_DebugDumpData()->debug_str()->size(), 3u);

  ChreFlatBufferBuilder response(64);
  HostProtocolChre::encodeDebugDumpResponse(response, 4, true, 3);
  bytes = Finish(response);
  EXPECT_EQ(Read(bytes)->message_as_DebugDumpResponse()->data_count(), 3u);

  ChreFlatBufferBuilder sync(52);
  HostProtocolChre::encodeTimeSyncRequest(sync);
  bytes = Finish(sync);
  EXPECT_EQ(Read(bytes)->message_type(), fbs::ChreMessage::TimeSyncRequest);
  EXPECT_EQ(Read(bytes)->host_addr()->client_id(), 0);

  ChreFlatBufferBuilder capabilities(52);
  HostProtocolChre::encodeBtSocketGetCapabilitiesResponse(capabilities, 3, 1024, 0, 0);
  bytes = Finish(capabilities);
  const auto* caps = Read(bytes)->message_as_BtSocketCapabilitiesResponse();
  EXPECT_EQ(caps->leCocCapabilities()->numberOfSupportedSockets(), 3);
  EXPECT_EQ(caps->leCocCapabilities()->mtu(), 1024);
}

TEST_F(HostProtocolTest, NanoappListKeepsServiceOrder) {
  ChreFlatBufferBuilder builder(256);
  // Holds offsets into `builder`, so the adding and finishing calls must all use that same
  // builder.
  chre::DynamicVector<HostProtocolChre::NanoappListEntries> entries;
  const HostProtocolChre::RpcService services[] = {{0x10, 1}, {0x20, 2}};
  // Writes the service and entry tables into the builder at once and keeps just the entry's
  // offset. The list and its container are written by finishNanoappListResponse, which therefore
  // comes last.
  HostProtocolChre::addNanoappListEntry(builder, entries, 0xA1, 5, true, true, 0x1, services, 2);
  // With a count of 0 the null service pointer is not read, and an empty vector is still written.
  // That is why the size can be read below without a null check.
  HostProtocolChre::addNanoappListEntry(builder, entries, 0xB2, 6, true, false, 0x0, nullptr, 0);
  HostProtocolChre::finishNanoappListResponse(builder, entries, 12);
  const Bytes bytes = Finish(builder);
  const auto* container = Read(bytes);
  EXPECT_EQ(container->host_addr()->client_id(), 12);
  const auto* list = container->message_as_NanoappListResponse()->nanoapps();
  ASSERT_EQ(list->size(), 2u);
  EXPECT_EQ(list->Get(0)->app_id(), 0xA1u);
  EXPECT_TRUE(list->Get(0)->is_system());
  ASSERT_EQ(list->Get(0)->rpc_services()->size(), 2u);
  EXPECT_EQ(list->Get(0)->rpc_services()->Get(1)->id(), 0x20u);
  EXPECT_FALSE(list->Get(1)->is_system());
  EXPECT_EQ(list->Get(1)->rpc_services()->size(), 0u);
}

// The hub-info answer as a host tool reads it: flatc's JSON of the bytes.
TEST_F(HostProtocolTest, HubInfoResponseReadsWithFlatc) {
  ChreFlatBufferBuilder builder(256);
  HostProtocolChre::encodeHubInfoResponse(builder, "CHRE on VEK", "Norvale", "gcc", 1, 2, 350.f,
                                          0.f, 1.f, 15.f, 4000, 0x4E6F72760000010ull, 0x010C0000,
                                          /*hostClientId=*/23, false);
  const Bytes bytes = Finish(builder);
  // Starts as a failure, so the check below cannot pass unless the helper sets it to 0.
  int status = -1;
  const std::string reply = chre::testing::FlatcJson(bytes, "hub_info_json", &status);
  ASSERT_EQ(status, 0);
  EXPECT_NE(reply.find("\"message_type\": \"HubInfoResponse\""), std::string::npos) << reply;
  EXPECT_NE(reply.find("\"max_msg_len\": 4000"), std::string::npos) << reply;
  EXPECT_NE(reply.find("\"client_id\": 23"), std::string::npos) << reply;
  // "CHRE on VEK" as signed bytes with its NUL.
  EXPECT_NE(reply.find("67,\n      72,\n      82,\n      69"), std::string::npos) << reply;
}

TEST_F(HostProtocolTest, BuilderOutOfMemoryFailsWithoutWritingPastItsBuffer) {
  const Bytes payload(HostProtocolChre::kMaxMessageSize, 0x5A);
  {
    // With 0 the very first allocation fails; with 1, further down, the first block is granted and
    // the request to grow it fails.
    chre_test::FailMainHeapAfter(0);
    // The enclosing block ends this builder's life before the next one runs out of memory. Two
    // such builders alive together stop the process, as the death test shows.
    ChreFlatBufferBuilder builder(64);
    HostProtocolChre::encodeNanoappMessage(builder, 1, 2, 3, payload.data(), payload.size(), 0, 0,
                                           false, false, 0);
    // The encoder ran to its end without reporting anything, so failed() is how a sender learns
    // that the message must not be sent.
    EXPECT_TRUE(builder.failed());
    EXPECT_TRUE(logs_.Contains("Out of memory building a host message"));
  }
  {
    // Growing past a first block that succeeded.
    chre_test::FailMainHeapAfter(1);
    ChreFlatBufferBuilder builder(64);
    HostProtocolChre::encodeNanoappMessage(builder, 1, 2, 3, payload.data(), payload.size(), 0, 0,
                                           false, false, 0);
    EXPECT_TRUE(builder.failed());
  }
  chre_test::AllowMainHeap();
  // A start of 64 bytes has to grow to hold the 4000-byte payload. This shows that growth works
  // once memory is back and that an earlier failure leaves nothing behind for a new builder.
  ChreFlatBufferBuilder builder(64);
  HostProtocolChre::encodeNanoappMessage(builder, 1, 2, 3, payload.data(), payload.size(), 0, 0,
                                         false, false, 0);
  EXPECT_FALSE(builder.failed());
  const Bytes bytes = Finish(builder);
  EXPECT_EQ(Read(bytes)->message_as_NanoappMessage()->message()->size(), payload.size());
}

TEST_F(HostProtocolTest, TwoBuildersOutOfMemoryAtOnceStopTheFirmware) {
  // This style runs the statement in a freshly started copy of the test program, which is the
  // safer choice when other threads may exist.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The heap limit is set inside the statement, so it applies in the child process and the parent
  // keeps its heap. The first builder is still alive when the second runs out, which is the
  // condition that must end the process with this message.
  EXPECT_DEATH(
      {
        chre_test::FailMainHeapAfter(0);
        ChreFlatBufferBuilder first(64);
        ChreFlatBufferBuilder second(64);
        HostProtocolChre::encodeTimeSyncRequest(first);
        HostProtocolChre::encodeTimeSyncRequest(second);
      },
      "Two host message builders out of memory at once");
}

}  // namespace
