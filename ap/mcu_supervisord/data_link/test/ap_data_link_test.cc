// The application processor's data link against a scripted MCU end.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

#include "android/log_capture.h"
#include "hostsim/clock.h"
#include "mcu_supervisord/data_link/ap_pellak_data_link.h"
#include "mcu_supervisord/data_link/vek_data_link.h"
#include "pw_chrono_stl/time_source.h"
#include "scripted_mcu.h"

namespace vek::shared::data_link {
namespace {

using testing::AutoMcu;
using testing::Bytes;
using ::testing::ElementsAre;
using testing::FakeNodes;
using ::testing::HasSubstr;
using testing::RecordingClient;
using testing::ScriptedMcu;
using testing::ToBytes;
using namespace std::chrono_literals;

// 16962 in decimal; the log line checked after a restart names the next id, 16963.
constexpr uint16_t kMcuSession = 0x4242;

// Moves the process-wide virtual clock. Rounding up keeps the step from falling short of `d`, so a
// deadline exactly `d` away is reached.
void Advance(pw::chrono::SystemClock::duration d) {
  hostsim::VirtualClock::Get().AdvanceBy(
      pw::chrono::stl::ToVirtualTicksRoundingUp(pw::chrono::SystemClock::time_point(d)));
}

// The i * 7 term repeats every 256 bytes, and i / 256 shifts each repetition by one: byte 0 is 0
// and byte 256 is 1. A payload with chunks swapped, lost or repeated therefore does not compare
// equal.
Bytes Pattern(size_t size) {
  Bytes bytes(size);
  for (size_t i = 0; i < size; ++i) bytes[i] = std::byte(static_cast<uint8_t>(i * 7 + i / 256));
  return bytes;
}

// Base of the tests that run a link against fake device nodes. A link must be closed before it is
// destroyed, so a test ends each open link with CloseAndWait unless a fault has closed it already.
class ApDataLinkTest : public ::testing::Test {
 protected:
  // The clock is shared by the whole process, so time advanced by an earlier test must not carry
  // over.
  ApDataLinkTest() { hostsim::VirtualClock::Get().Reset(); }

  // Opens `id`, runs the handshake from the MCU with the given window and
  // receive size, and returns the MCU's end.
  std::unique_ptr<ScriptedMcu> OpenAndConnect(DataLink& link, RecordingClient& client,
                                              const char* node, uint8_t mcu_window,
                                              uint16_t mcu_receive_size) {
    // Statuses accumulate in the client over several openings, so the wait is for one more than
    // there were, not for a fixed number.
    const size_t before = client.statuses().size();
    // Open has to come before TakePeer: the transport opens the node only then, and each opening
    // has an MCU end of its own.
    link.Open(client);
    auto mcu = std::make_unique<ScriptedMcu>(nodes_.TakePeer(node));
    // EXPECT rather than ASSERT, since ASSERT returns without a value and this helper returns the
    // MCU's end.
    EXPECT_TRUE(mcu->Handshake(kMcuSession, mcu_window, mcu_receive_size).has_value());
    EXPECT_TRUE(client.WaitForStatusCount(before + 1));
    return mcu;
  }

  // Close only asks for the close; the link is closed once the client has its status. Returning
  // earlier would let the caller destroy a link that is still open, which is fatal.
  void CloseAndWait(DataLink& link, RecordingClient& client) {
    const size_t before = client.statuses().size();
    link.Close();
    ASSERT_TRUE(client.WaitForStatusCount(before + 1));
  }

  pw::chrono::stl::ScopedVirtualClock virtual_time_;
  android_log::ScopedCapture log_;
  FakeNodes nodes_;
};

// ------------------------------------------------------------- link table

TEST(VekDataLinkTable, NamesAndParameters) {
  EXPECT_STREQ(VekDataLinkAsString(VekDataLink::kRpc1), "RPC1");
  EXPECT_STREQ(VekDataLinkAsString(VekDataLink::kVudTools9), "VudTools9");
  EXPECT_STREQ(VekDataLinkAsString(VekDataLink::kTzmStatsService), "TzmStatsService");
  // The renderer returns tokens after 108 of its 120 datagrams are freed, well before the MCU's
  // window is used up.
  const VekDataLinkParameters* renderer = FindVekDataLinkParameters(VekDataLink::kRenderer);
  ASSERT_NE(renderer, nullptr);
  EXPECT_STREQ(renderer->device_node, "/dev/pellak_render");
  EXPECT_EQ(renderer->max_receive_datagrams, 120);
  EXPECT_EQ(renderer->send_sync_on_every_datagram_count_freed, 108);
  // The id has a name but no row in the table, so the lookup gives null instead of ending the
  // process as CreateVekDataLink does.
  EXPECT_EQ(FindVekDataLinkParameters(VekDataLink::kTxmRpc0), nullptr);

  FakeNodes nodes;
  auto logs = CreateVekDataLink(VekDataLink::kLogs, nodes);
  EXPECT_EQ(logs->max_receive_packet_size_bytes(), 1012u);
  EXPECT_FALSE(logs->connection_max_transmit_packet_size_bytes().has_value());
  // The concrete type shows which way the factory went: a row with transmit size 0 gets the
  // receive-only link, others get storage sized by their transmit size, 256 here.
  EXPECT_NE(dynamic_cast<ApPellakDataLinkReadOnly*>(logs.get()), nullptr);
  auto legacy = CreateVekDataLink(VekDataLink::kLegacyVud, nodes);
  EXPECT_NE(dynamic_cast<ApPellakDataLinkWithStorage<256>*>(legacy.get()), nullptr);
  EXPECT_EQ(nodes.open_count("/dev/pellak"), 0);  // nothing opened before Open
}

TEST(VekDataLinkTableDeathTest, UnsupportedIdsAreFatal) {
  // The statement runs in a child process, and the pattern is matched against what that child
  // prints before it dies.
  EXPECT_DEATH(CreateVekDataLink(VekDataLink::kVudChre),
               "Unsupported data link requested: VudChre");
}

// -------------------------------------------------------------- handshake

TEST_F(ApDataLinkTest, HandshakeInEitherOrderGivesOneConnectedStatus) {
  // A link connects when both halves are done: its own INIT is acknowledged and the peer's INIT
  // has arrived. Each pass completes them in a different order and expects the same single status.
  for (bool ack_first : {false, true}) {
    SCOPED_TRACE(ack_first ? "INIT_ACK first" : "INIT first");
    nodes_.AddNode("/dev/pellak_rpc0");
    auto link = CreateVekDataLink(VekDataLink::kRpc0, nodes_);
    RecordingClient client;
    link->Open(client);
    ScriptedMcu mcu(nodes_.TakePeer("/dev/pellak_rpc0"));
    std::optional<InitPacket> init = mcu.ReceiveInit();
    ASSERT_TRUE(init.has_value());
    // The INIT announces this end's receive side: a window of 6 datagrams and packets of up to 750
    // bytes.
    EXPECT_EQ(init->max_receive_datagrams, 6);
    EXPECT_EQ(init->max_receive_packet_size_bytes, 750);
    if (ack_first) {
      // With its own INIT acknowledged first, the link answers the peer's INIT with an INIT_ACK
      // alone and is connected.
      mcu.SendInitAck(init->session_id);
      mcu.SendInit(kMcuSession, 5, 750);
      EXPECT_EQ(DecodeInitAckSessionId(*mcu.Receive()), kMcuSession);
    } else {
      mcu.SendInit(kMcuSession, 5, 750);
      EXPECT_EQ(DecodeInitAckSessionId(*mcu.Receive()), kMcuSession);
      // The peer's INIT came while this end's was still unacknowledged, so the link repeats its
      // own with the same session id and reports nothing yet.
      EXPECT_EQ(mcu.ReceiveInit()->session_id, init->session_id);  // sent again
      EXPECT_TRUE(client.statuses().empty());
      mcu.SendInitAck(init->session_id);
    }
    ASSERT_TRUE(client.WaitForStatusCount(1));
    EXPECT_EQ(link->connection_max_transmit_packet_size_bytes(), 750u);
    // The same INIT again changes nothing but earns another INIT_ACK.
    mcu.SendInit(kMcuSession, 5, 750);
    EXPECT_EQ(DecodeInitAckSessionId(*mcu.Receive()), kMcuSession);
    // The repeated INIT brings no INIT from this end, as that one is already acknowledged.
    EXPECT_FALSE(mcu.HasDatagram(50));
    EXPECT_THAT(client.statuses(), ElementsAre(true));
    CloseAndWait(*link, client);
    EXPECT_THAT(client.statuses(), ElementsAre(true, false));
  }
}

TEST_F(ApDataLinkTest, WrongSessionAckIsIgnoredAndSessionIdsCountUp) {
  nodes_.AddNode("/dev/pellak_rpc1");
  auto link = CreateVekDataLink(VekDataLink::kRpc1, nodes_);
  RecordingClient client;
  link->Open(client);
  ScriptedMcu mcu(nodes_.TakePeer("/dev/pellak_rpc1"));
  const uint16_t first = mcu.ReceiveInit()->session_id;
  // The sum is an int, so the cast wraps 65535 + 1 to 0, as a 16-bit session id does.
  mcu.SendInitAck(static_cast<uint16_t>(first + 1));
  mcu.SendInit(kMcuSession, 5, 750);
  EXPECT_EQ(DecodeInitAckSessionId(*mcu.Receive()), kMcuSession);
  // Sending the INIT again under the same id shows that the wrong acknowledgement was not
  // accepted.
  EXPECT_EQ(mcu.ReceiveInit()->session_id, first);
  EXPECT_TRUE(log_.Contains("Dropped incorrect session ID"));
  EXPECT_TRUE(client.statuses().empty());
  CloseAndWait(*link, client);
  // A close is reported even for an opening that did not connect, so a client can wait for it in
  // either case.
  EXPECT_THAT(client.statuses(), ElementsAre(false));  // never connected

  link->Open(client);
  ScriptedMcu again(nodes_.TakePeer("/dev/pellak_rpc1"));
  // Each opening takes the next id, so an acknowledgement left over from the previous one does not
  // match.
  EXPECT_EQ(again.ReceiveInit()->session_id, static_cast<uint16_t>(first + 1));
  CloseAndWait(*link, client);
}

// A peer that floods INITs with a new session id each and never
// acknowledges: every one is answered (INIT_ACK, this end's INIT again) and
// counted, and the "awaiting ack" line is logged once, not 2,000 times.
TEST_F(ApDataLinkTest, AnInitFloodThatNeverAcknowledgesCostsACounterNotALineEach) {
  constexpr int kInits = 2000;
  nodes_.AddNode("/dev/pellak_rpc0");
  auto link = CreateVekDataLink(VekDataLink::kRpc0, nodes_);
  RecordingClient client;
  link->Open(client);
  ScriptedMcu mcu(nodes_.TakePeer("/dev/pellak_rpc0"));
  const uint16_t own = mcu.ReceiveInit()->session_id;
  for (int n = 0; n < kInits; ++n) {
    // The ids run from 16962 to 18961 without wrapping, so each INIT names a session the link has
    // not just seen.
    const uint16_t peer = static_cast<uint16_t>(kMcuSession + n);
    mcu.SendInit(peer, 5, 750);
    // Reading both answers before the next INIT keeps the two ends in step, so a missing or extra
    // reply fails at its own `n`.
    ASSERT_EQ(DecodeInitAckSessionId(*mcu.Receive()), peer) << n;
    ASSERT_EQ(mcu.ReceiveInit()->session_id, own) << n;
  }
  // The counters are not part of the DataLink interface; the cast reaches the ApPellakDataLink
  // held inside.
  auto* owning = dynamic_cast<OwningApPellakDataLink*>(link.get());
  ASSERT_NE(owning, nullptr);
  EXPECT_EQ(owning->link().inits_awaiting_ack(), static_cast<uint32_t>(kInits));
  size_t lines = 0;
  for (const auto& entry : log_.Entries()) {
    lines += entry.text.find("awaiting ack") != std::string::npos ? 1 : 0;
  }
  EXPECT_EQ(lines, 1u);
  EXPECT_TRUE(client.statuses().empty());
  // The last one is acknowledged at last: the link connects to it.
  mcu.SendInitAck(own);
  ASSERT_TRUE(client.WaitForStatusCount(1));
  CloseAndWait(*link, client);
}

TEST_F(ApDataLinkTest, NewPeerSessionClosesAndTheClientCanReopen) {
  nodes_.AddNode("/dev/pellak_rpc0");
  auto link = CreateVekDataLink(VekDataLink::kRpc0, nodes_);
  RecordingClient client;
  // Reopen from inside the disconnect callback, as the RPC users do.
  client.on_status = [&](bool connected) {
    // The limit stops the reopening at the end of the test. The drop makes the second status and
    // reopens the link; the final CloseAndWait makes the fourth and must leave it closed, or
    // destroying it would be fatal.
    if (!connected && client.statuses().size() < 3) link->Open(client);
  };
  auto mcu = OpenAndConnect(*link, client, "/dev/pellak_rpc0", 5, 750);
  mcu->SendInit(kMcuSession + 1, 5, 750);  // the MCU restarted
  ASSERT_TRUE(client.WaitForStatusCount(2));
  EXPECT_TRUE(log_.Contains("due to new received session ID 16963"));
  // The reopened link has opened the node anew, so the handshake needs the MCU end of that
  // opening; `mcu` belongs to the old one.
  ScriptedMcu restarted(nodes_.TakePeer("/dev/pellak_rpc0"));
  ASSERT_TRUE(restarted.Handshake(kMcuSession + 1, 5, 750).has_value());
  ASSERT_TRUE(client.WaitForStatusCount(3));
  EXPECT_THAT(client.statuses(), ElementsAre(true, false, true));
  CloseAndWait(*link, client);
}

// ---------------------------------------------------------------- sending

TEST_F(ApDataLinkTest, RendererPacketGoesAsTwentyDatagramsWithTwentyTokens) {
  nodes_.AddNode("/dev/pellak_render");
  auto link = CreateVekDataLink(VekDataLink::kRenderer, nodes_);
  RecordingClient client;
  // The window is exactly what the packet needs. A datagram holds up to 255 bytes: the first
  // carries 3 header bytes and 252 of payload, later ones 1 and 254. 19 datagrams carry 4824
  // bytes, so 5076 take 20, and no SYNC has to arrive.
  auto mcu = OpenAndConnect(*link, client, "/dev/pellak_render", 20, 5076);
  const Bytes payload = Pattern(5076);
  std::optional<pw::multibuf::MultiBuf> buffer = link->GetWriteBuffer(payload.size());
  ASSERT_TRUE(buffer.has_value());
  EXPECT_EQ(buffer->size(), 5076u);
  std::memcpy(buffer->ContiguousSpan()->data(), payload.data(), payload.size());
  ASSERT_EQ(link->Write(std::move(*buffer)), pw::OkStatus());

  std::vector<size_t> sizes;
  EXPECT_EQ(mcu->ReceivePacket(&sizes), payload);
  ASSERT_EQ(sizes.size(), 20u);
  EXPECT_EQ(sizes.front(), 255u);
  // The last datagram carries the remaining 252 bytes and its type byte: 253.
  EXPECT_EQ(sizes.back(), 5076u - 252 - 18 * 254 + 1);
  ASSERT_TRUE(client.WaitForWriteCount(1));
  EXPECT_THAT(client.writes(), ElementsAre(pw::OkStatus()));
  CloseAndWait(*link, client);
}

TEST_F(ApDataLinkTest, SendingPausesWithoutTokensAndResumesOnSync) {
  nodes_.AddNode("/dev/pellak_vek_bootloader");
  auto link = CreateVekDataLink(VekDataLink::kBootloader, nodes_);
  RecordingClient client;
  // 1024 bytes need five datagrams (252 + 3 * 254 + 10), but the MCU grants only two tokens at
  // first.
  auto mcu = OpenAndConnect(*link, client, "/dev/pellak_vek_bootloader", 2, 1024);
  const Bytes payload = Pattern(1024);
  auto buffer = link->GetWriteBuffer(payload.size());
  std::memcpy(buffer->ContiguousSpan()->data(), payload.data(), payload.size());
  ASSERT_EQ(link->Write(std::move(*buffer)), pw::OkStatus());
  Bytes received;
  for (int i = 0; i < 2; ++i) {
    auto d = mcu->Receive();
    ASSERT_TRUE(d.has_value());
    // Strips the header: type and 16-bit packet size on the first datagram, the type alone on the
    // second.
    received.insert(received.end(), d->begin() + (i == 0 ? 3 : 1), d->end());
  }
  EXPECT_FALSE(mcu->HasDatagram(50));
  // The write is not reported while part of the packet still waits for tokens.
  EXPECT_TRUE(client.writes().empty());
  // Three tokens cover the remaining 518 bytes exactly: 254, 254 and 10.
  mcu->SendSync(3);
  for (int i = 0; i < 3; ++i) {
    auto d = mcu->Receive();
    ASSERT_TRUE(d.has_value());
    EXPECT_EQ((*d)[0], std::byte{0xF4});
    received.insert(received.end(), d->begin() + 1, d->end());
  }
  EXPECT_EQ(received, payload);
  ASSERT_TRUE(client.WaitForWriteCount(1));
  // Without a session there is nothing to write into.
  CloseAndWait(*link, client);
  EXPECT_FALSE(link->GetWriteBuffer(10).has_value());
}

TEST_F(ApDataLinkTest, NegotiatedSizeIsTheSmallerOfBothEnds) {
  nodes_.AddNode("/dev/pellak_render");
  auto link = CreateVekDataLink(VekDataLink::kRenderer, nodes_);
  RecordingClient client;
  auto mcu = OpenAndConnect(*link, client, "/dev/pellak_render", 80, 4096);
  // The link can send 5076 bytes but the MCU accepts 4096, so 4096 holds for this session; once
  // closed, the link has no such value at all.
  EXPECT_EQ(link->connection_max_transmit_packet_size_bytes(), 4096u);
  EXPECT_TRUE(log_.Contains("Local max transmit packet size 5076 differs from selected size 4096"));
  CloseAndWait(*link, client);
  EXPECT_FALSE(link->connection_max_transmit_packet_size_bytes().has_value());
}

TEST_F(ApDataLinkTest, ShortWriteStallIsRetriedAndTwoSecondsCloses) {
  nodes_.AddNode("/dev/pellak_rpc0");
  auto link = CreateVekDataLink(VekDataLink::kRpc0, nodes_);
  RecordingClient client;
  auto mcu = OpenAndConnect(*link, client, "/dev/pellak_rpc0", 6, 750);

  // Three ETIME failures, then the packet goes through on the same token.
  nodes_.FailWrites(ETIME, 3);
  // 300 bytes make two datagrams, 252 and 48 bytes of payload. The contents do not matter here, so
  // the buffer is left as it came.
  auto buffer = link->GetWriteBuffer(300);
  ASSERT_EQ(link->Write(std::move(*buffer)), pw::OkStatus());
  std::vector<size_t> sizes;
  ASSERT_TRUE(mcu->ReceivePacket(&sizes).has_value());
  EXPECT_EQ(sizes.size(), 2u);
  ASSERT_TRUE(client.WaitForWriteCount(1));
  // The three failures are all spent, yet the MCU received the packet once and the client got one
  // OK result.
  EXPECT_EQ(nodes_.failed_writes(), 3);

  // A stall that lasts: retried until 2 s of virtual time have passed.
  nodes_.FailWrites(EPERM, -1);
  buffer = link->GetWriteBuffer(10);
  ASSERT_EQ(link->Write(std::move(*buffer)), pw::OkStatus());
  while (nodes_.failed_writes() < 10) std::this_thread::yield();
  // Ten failures while virtual time stands still do not close the link: the limit is on time, not
  // on attempts.
  EXPECT_EQ(client.statuses().size(), 1u);
  Advance(1999ms);
  // Waiting for three further failures makes sure the link has retried after the clock moved and
  // still stays open at 1999 ms.
  const int before = nodes_.failed_writes();
  while (nodes_.failed_writes() < before + 3) std::this_thread::yield();
  EXPECT_EQ(client.statuses().size(), 1u);
  // This step brings the stall to exactly 2 s, the point at which the link gives up.
  Advance(1ms);
  ASSERT_TRUE(client.WaitForStatusCount(2));
  // The packet caught in the stall is still reported, as Aborted, so each accepted write gets its
  // result.
  EXPECT_THAT(client.writes(), ElementsAre(pw::OkStatus(), pw::Status::Aborted()));
  EXPECT_TRUE(log_.Contains("Closing link due to write error (channel RPC0)"));
  nodes_.ClearWriteFailures();
}

TEST_F(ApDataLinkTest, CloseDuringInitBackOffEndsWithinOnePause) {
  nodes_.AddNode("/dev/pellak_display");
  auto link = CreateVekDataLink(VekDataLink::kDisplayControl, nodes_);
  RecordingClient client;
  // With each write failing, the link cannot send its INIT and stays in the back-off loop.
  nodes_.FailWrites(EIO, -1);
  link->Open(client);
  // 10 ms, 110 ms, 210 ms ... between attempts.
  for (int attempt = 1; attempt <= 3; ++attempt) {
    while (nodes_.failed_writes() < attempt) std::this_thread::yield();
    // The link's thread has to be asleep on the virtual clock before time moves; otherwise its
    // pause would start after the advance and not end.
    ASSERT_TRUE(pw::chrono::stl::WaitForVirtualWaiters(1));
    Advance(std::chrono::milliseconds(10 + 100 * (attempt - 1)));
  }
  while (nodes_.failed_writes() < 4) std::this_thread::yield();
  ASSERT_TRUE(pw::chrono::stl::WaitForVirtualWaiters(1));
  // The fourth pause, 10 + 3 * 100 = 310 ms, is under way when the close is asked for.
  link->Close();
  Advance(310ms);
  ASSERT_TRUE(client.WaitForStatusCount(1));
  EXPECT_THAT(client.statuses(), ElementsAre(false));
  // Still four attempts: after the pause the link sees the close and does not try a fifth time.
  EXPECT_EQ(nodes_.failed_writes(), 4);
  EXPECT_TRUE(log_.Contains("Error sending init packet (channel DisplayControl)"));
  nodes_.ClearWriteFailures();
}

// -------------------------------------------------------------- receiving

TEST_F(ApDataLinkTest, PacketsWaitForAReadAndTokensComeBackWhenTheWindowIsFree) {
  nodes_.AddNode("/dev/pellak_vek_bootloader");
  auto link = CreateVekDataLink(VekDataLink::kBootloader, nodes_);
  RecordingClient client;
  // The first number is the MCU's window for what this end sends; what the MCU may send is bounded
  // by the link's own window of five.
  auto mcu = OpenAndConnect(*link, client, "/dev/pellak_vek_bootloader", 5, 1024);
  const Bytes packet = Pattern(1024);
  mcu->SendPacket(packet);  // five datagrams: the whole window
  // No read is posted, so the datagrams stay queued and their tokens are held back. That keeps a
  // slow reader from being overrun.
  EXPECT_FALSE(mcu->HasDatagram(50));
  std::array<std::byte, 1024> buffer;
  ASSERT_EQ(link->Read(buffer), pw::OkStatus());
  ASSERT_TRUE(client.WaitForReadCount(1));
  EXPECT_THAT(client.packets(), ElementsAre(packet));
  auto sync = mcu->Receive();
  ASSERT_TRUE(sync.has_value());
  // 0xF5 is the SYNC type and 5 the number of tokens, returned in one datagram once the reader has
  // freed the whole window.
  EXPECT_EQ(*sync, ToBytes({0xF5, 5}));

  // Posted first, the next packet goes straight into the buffer.
  ASSERT_EQ(link->Read(buffer), pw::OkStatus());
  mcu->SendPacket(Pattern(10));
  ASSERT_TRUE(client.WaitForReadCount(2));
  EXPECT_EQ(client.packets()[1], Pattern(10));
  EXPECT_FALSE(mcu->HasDatagram(50));  // one of five used: no SYNC yet

  ASSERT_EQ(link->Read(buffer), pw::OkStatus());
  CloseAndWait(*link, client);
  // The read still posted at the close comes back as Aborted, which tells the client that the link
  // is done with its buffer.
  EXPECT_EQ(client.read_statuses().back(), pw::Status::Aborted());
  // On a closed link Read refuses at once instead of keeping the buffer for a later session.
  EXPECT_EQ(link->Read(buffer), pw::Status::Unavailable());
}

TEST_F(ApDataLinkTest, SyncOnReceiveOnlyLinkIsIgnored) {
  nodes_.AddNode("/dev/pellak_logs");
  auto link = CreateVekDataLink(VekDataLink::kLogs, nodes_);
  RecordingClient client;
  // A window and receive size of 0 are accepted here, because this link has nothing to send to the
  // MCU.
  auto mcu = OpenAndConnect(*link, client, "/dev/pellak_logs", 0, 0);
  mcu->SendSync(1);
  mcu->Send(ToBytes({0xF5}));  // too short, but a receive-only link does not look
  std::array<std::byte, 1012> buffer;
  ASSERT_EQ(link->Read(buffer), pw::OkStatus());
  // 1012 bytes are the largest packet this link takes, in four datagrams (252, 254, 254 and 252).
  // Its arrival shows that the odd SYNCs before it did no harm.
  mcu->SendPacket(Pattern(1012));
  ASSERT_TRUE(client.WaitForReadCount(1));
  EXPECT_EQ(client.packets()[0], Pattern(1012));
  EXPECT_THAT(client.statuses(), ElementsAre(true));
  CloseAndWait(*link, client);
}

// Everything a faulty MCU end can send closes the link, never the process,
// and the client learns of it.
TEST_F(ApDataLinkTest, PeerFaultsCloseTheLink) {
  // One fault: the datagrams sent after the handshake, in order, and a piece of the log line that
  // must name it.
  struct Case {
    const char* what;
    std::vector<Bytes> datagrams;
    const char* log;
  };
  // Sizes after 0xF3 are little-endian: 0xEF, 0x02 is 751, one over the limit, and 0xEE, 0x02 is
  // 750. A size of 0, 1 is 256, so with a single payload byte the packet stays unfinished, which
  // the continuation and header cases need. Size 1 followed by two bytes gives the one byte too
  // many. The last case sends seven datagrams against a window of six.
  const Case cases[] = {
      {"unknown type", {ToBytes({0x42, 1, 2})}, "invalid datagram type 42"},
      {"short INIT", {ToBytes({0xF1, 1, 0, 5})}, "invalid init datagram size 4"},
      {"short INIT_ACK", {ToBytes({0xF2, 1})}, "Invalid init ack datagram size 2"},
      {"short SYNC", {ToBytes({0xF5})}, "invalid sync datagram size 1"},
      {"oversize packet", {ToBytes({0xF3, 0xEF, 0x02, 1})}, "Invalid packet size 751"},
      {"zero-size packet", {ToBytes({0xF3, 0, 0, 1})}, "Invalid packet size 0"},
      {"short first", {ToBytes({0xF3, 1, 0})}, "Invalid length and data datagram size 3"},
      {"continuation first", {ToBytes({0xF4, 1, 2})}, "Received packet data without a header"},
      {"short continuation",
       {ToBytes({0xF3, 0, 1, 1}), ToBytes({0xF4})},
       "Invalid data datagram size 1"},
      {"header in a packet",
       {ToBytes({0xF3, 0, 1, 1}), ToBytes({0xF3, 1, 0, 1})},
       "Received packet header before the last read completed"},
      {"too many bytes",
       {ToBytes({0xF3, 1, 0, 1, 2})},
       "Received 1 more packet bytes than expected"},
      {"more datagrams than granted", std::vector<Bytes>(7, ToBytes({0xF3, 0xEE, 0x02, 1})),
       "Received more datagrams than granted"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The capture lasts for the whole test; without clearing it, a line from an earlier case could
    // satisfy this one.
    log_.Clear();
    nodes_.AddNode("/dev/pellak_rpc0");
    auto link = CreateVekDataLink(VekDataLink::kRpc0, nodes_);
    RecordingClient client;
    auto mcu = OpenAndConnect(*link, client, "/dev/pellak_rpc0", 5, 750);
    // A read is posted except where the datagrams must queue up.
    std::array<std::byte, 750> buffer;
    // A posted read would make the link take up the datagrams as they come, and the second 0xF3
    // header would be reported instead of the overrun.
    if (std::string(c.what) != "more datagrams than granted") {
      ASSERT_EQ(link->Read(buffer), pw::OkStatus());
    }
    for (const Bytes& d : c.datagrams) mcu->Send(d);
    // The first status came from the handshake, the second is the close caused by the fault. The
    // link is closed by then, so it can be destroyed without CloseAndWait.
    ASSERT_TRUE(client.WaitForStatusCount(2));
    EXPECT_THAT(client.statuses(), ElementsAre(true, false));
    EXPECT_TRUE(log_.Contains(c.log)) << log_.Entries().size();
  }
}

TEST_F(ApDataLinkTest, HarmlessOddDatagramsAreIgnored) {
  nodes_.AddNode("/dev/pellak_rpc0");
  auto link = CreateVekDataLink(VekDataLink::kRpc0, nodes_);
  RecordingClient client;
  link->Open(client);
  ScriptedMcu mcu(nodes_.TakePeer("/dev/pellak_rpc0"));
  const uint16_t own = mcu.ReceiveInit()->session_id;
  mcu.Send(Bytes{});                         // empty
  mcu.Send(ToBytes({0xF3, 1, 0, 1}));        // data before the session
  mcu.SendSync(3);                           // SYNC before the session
  mcu.Send(ToBytes({0xF2, 0x11, 0x11, 0}));  // long INIT_ACK of another session
  // None of the four earns a reply, and the handshake below completes as if they had not been
  // sent.
  EXPECT_FALSE(mcu.HasDatagram(50));
  mcu.SendInitAck(own);
  mcu.SendInit(kMcuSession, 5, 750);
  ASSERT_TRUE(client.WaitForStatusCount(1));
  // Each is refused and counted; the first is logged, the others within the
  // minute are not.
  auto* owning = dynamic_cast<OwningApPellakDataLink*>(link.get());
  ASSERT_NE(owning, nullptr);
  // The handshake datagram is counted in both totals: four refused in all, of which one is the
  // INIT_ACK for another session.
  EXPECT_EQ(owning->link().datagrams_refused(), 4u);
  EXPECT_EQ(owning->link().sessions_refused(), 1u);
  EXPECT_TRUE(log_.Contains("Received empty datagram (channel RPC0)"));
  EXPECT_FALSE(log_.Contains("Dropped data datagram size 4 received when not open"));
  EXPECT_FALSE(log_.Contains("Dropped sync packet received when not open"));
  CloseAndWait(*link, client);
}

// The process keeps what its links refused after they are gone (the
// supervisor makes an RPC link for each loan), by link name, for its dump.
TEST_F(ApDataLinkTest, TheProcessKeepsWhatItsLinksRefusedAfterTheyAreGone) {
  // The row is missing until an RPC0 link has had something refused, so an empty one takes its
  // place and the subtractions below work either way.
  const auto tallied = [] {
    for (const LinkRefusals& link : ProcessLinkRefusals()) {
      if (link.link == "RPC0") return link;
    }
    return LinkRefusals{"RPC0"};
  };
  // Other tests in this process add to the same totals, so only the differences are checked.
  const LinkRefusals before = tallied();
  nodes_.AddNode("/dev/pellak_rpc0");
  // The first link is sent all four datagrams, the second only the first two. That makes 6, with
  // the INIT_ACK in the first round only.
  for (const int odd : {4, 2}) {
    auto link = CreateVekDataLink(VekDataLink::kRpc0, nodes_);
    RecordingClient client;
    link->Open(client);
    ScriptedMcu mcu(nodes_.TakePeer("/dev/pellak_rpc0"));
    const uint16_t own = mcu.ReceiveInit()->session_id;
    const Bytes datagrams[] = {Bytes{}, ToBytes({0xF3, 1, 0, 1}), ToBytes({0xF2, 0x11, 0x11, 0}),
                               Bytes{}};
    for (int i = 0; i < odd; ++i) mcu.Send(datagrams[i]);
    EXPECT_FALSE(mcu.HasDatagram(50));
    mcu.SendInitAck(own);
    mcu.SendInit(kMcuSession, 5, 750);
    ASSERT_TRUE(client.WaitForStatusCount(1));
    // The link is destroyed at the end of each round, so the totals read after the loop can only
    // come from what the process kept.
    CloseAndWait(*link, client);
  }
  const LinkRefusals after = tallied();
  EXPECT_EQ(after.datagrams - before.datagrams, 6u);
  EXPECT_EQ(after.sessions - before.sessions, 1u);  // the other session's INIT_ACK
  // The own INIT is acknowledged before the peer's INIT is sent, so no INIT arrives while an
  // acknowledgement is awaited.
  EXPECT_EQ(after.inits_awaiting_ack, before.inits_awaiting_ack);
  // The text shows process totals, so the expected line is built from `after` and not from the
  // differences.
  const std::string line = "  RPC0 link: " + std::to_string(after.datagrams) + " datagrams (" +
                           std::to_string(after.sessions) + " of them handshakes), " +
                           std::to_string(after.inits_awaiting_ack) + " INITs awaiting an ack\n";
  EXPECT_NE(ProcessLinkRefusalsText().find(line), std::string::npos) << ProcessLinkRefusalsText();
}

TEST_F(ApDataLinkTest, AFaultyLinkDoesNotDisturbAnother) {
  nodes_.AddNode("/dev/pellak_rpc0");
  nodes_.AddNode("/dev/pellak_rpc1");
  auto rpc0 = CreateVekDataLink(VekDataLink::kRpc0, nodes_);
  auto rpc1 = CreateVekDataLink(VekDataLink::kRpc1, nodes_);
  RecordingClient client0;
  RecordingClient client1;
  auto mcu0 = OpenAndConnect(*rpc0, client0, "/dev/pellak_rpc0", 5, 750);
  auto mcu1 = OpenAndConnect(*rpc1, client1, "/dev/pellak_rpc1", 5, 750);
  // An unknown type closes RPC0 only. The packet that follows on RPC1 shows that its session, read
  // path and client are unaffected.
  mcu0->Send(ToBytes({0x00}));
  ASSERT_TRUE(client0.WaitForStatusCount(2));
  std::array<std::byte, 750> buffer;
  ASSERT_EQ(rpc1->Read(buffer), pw::OkStatus());
  mcu1->SendPacket(Pattern(100));
  ASSERT_TRUE(client1.WaitForReadCount(1));
  EXPECT_THAT(client1.statuses(), ElementsAre(true));
  CloseAndWait(*rpc1, client1);
}

// -------------------------------------------------------------- transport

TEST_F(ApDataLinkTest, MissingNodeAndHangUpCloseTheTransport) {
  // The node has not been added yet, so the opening fails. The client learns of it through a
  // closed status, as Open itself returns nothing.
  auto link = CreateVekDataLink(VekDataLink::kRpc0, nodes_);
  RecordingClient client;
  link->Open(client);
  ASSERT_TRUE(client.WaitForStatusCount(1));
  EXPECT_TRUE(log_.Contains("Failed to open /dev/pellak_rpc0 (channel RPC0): not ready"));

  nodes_.AddNode("/dev/pellak_rpc0");
  // The same link object is opened again, so a failed opening leaves it usable.
  auto mcu = OpenAndConnect(*link, client, "/dev/pellak_rpc0", 5, 750);
  // A hang-up of the MCU's end closes the link without a call to Close; the third status reports
  // it.
  mcu->HangUp();
  ASSERT_TRUE(client.WaitForStatusCount(3));
  EXPECT_THAT(client.statuses(), ElementsAre(false, true, false));
  EXPECT_TRUE(log_.Contains("Received hang up event (channel RPC0)"));
}

TEST_F(ApDataLinkTest, TransportWritesNothingWhileClosedAndCloseBeforeOpenSkipsHandleOpen) {
  nodes_.AddNode("/dev/pellak_rpc0");
  ApPellakTransport transport("/dev/pellak_rpc0", "RPC0", nodes_);
  const std::byte byte{1};
  // A closed transport reports 0 bytes written, not a negative error.
  EXPECT_EQ(transport.Write(pw::span(&byte, 1)), 0);

  // Counts the calls made by the transport directly, with no link in between. The counters are
  // atomic because the transport calls from its own thread while the test polls them.
  struct Client : PellakTransport::Client {
    std::atomic<int> opens{0};
    std::atomic<int> closes{0};
    bool HandleRequestReadEnqueuedData() override { return true; }
    bool HandleRequestWriteEnqueuedData() override { return true; }
    bool HandleOpen() override {
      ++opens;
      return true;
    }
    void HandleClose() override { ++closes; }
    bool HandleReceivedDatagram(Datagram&&) override { return true; }
  } client;
  transport.Close();  // a close asked for before the thread runs
  transport.Open(client);
  while (client.closes.load() == 0) std::this_thread::yield();
  // HandleClose has run without a HandleOpen before it, so a client cannot assume that the two
  // come in pairs.
  EXPECT_EQ(client.opens.load(), 0);
}

// ----------------------------------------------------------- programming errors

using ApDataLinkDeathTest = ApDataLinkTest;

using SmallBuffer = std::array<std::byte, 100>;

TEST_F(ApDataLinkDeathTest, MisuseIsFatal) {
  nodes_.AddNode("/dev/pellak_rpc0");
  // Each statement runs in a child process with its own link, so the one that dies leaves this
  // process and its nodes as they were. Parentheses in the expected text are escaped because it is
  // a regular expression.
  EXPECT_DEATH(
      {
        auto link = CreateVekDataLink(VekDataLink::kRpc0, nodes_);
        RecordingClient client;
        link->Open(client);
        link->Open(client);
      },
      "Check failed: link_state_ == LinkState::kClosed. Link must be closed before Open\\(\\)");
  EXPECT_DEATH(
      {
        auto link = CreateVekDataLink(VekDataLink::kRpc0, nodes_);
        RecordingClient client;
        link->Open(client);
        link.reset();
      },
      "Link must be closed before destroying");
  // One byte over the negotiated 750. Asking for too much is fatal, whereas asking without a
  // session merely yields no buffer.
  EXPECT_DEATH(
      {
        auto link = CreateVekDataLink(VekDataLink::kRpc0, nodes_);
        RecordingClient client;
        auto mcu = OpenAndConnect(*link, client, "/dev/pellak_rpc0", 5, 750);
        (void)link->GetWriteBuffer(751);
      },
      "Invalid size 751 for buffer requested \\(channel RPC0\\)");
  // The buffer must hold the largest packet of the link, 750 bytes, and this is checked even
  // before the session is up. The alias SmallBuffer is needed because the comma in
  // std::array<std::byte, 100> would split the macro's arguments.
  EXPECT_DEATH(
      {
        auto link = CreateVekDataLink(VekDataLink::kRpc0, nodes_);
        RecordingClient client;
        link->Open(client);
        SmallBuffer small{};
        (void)link->Read(small);
      },
      "Read buffer is not large enough \\(channel RPC0\\)");
}

TEST(ApDataLinkConfigDeathTest, BadConfigurationsAreFatal) {
  FakeNodes nodes;
  // The node does not exist, which does not matter: the configuration is checked in the
  // constructor, before anything is opened.
  ApPellakTransport transport("/dev/x", "X", nodes);
  std::array<std::byte, 100> storage;
  using Config = ApPellakDataLink::Config;
  using ReadOnlyConfig = ApPellakDataLink::ReadOnlyConfig;
  using WriteOnlyConfig = ApPellakDataLink::WriteOnlyConfig;
  // With a window of 2, a SYNC due after 3 freed datagrams would not be sent, and the peer would
  // run out of tokens for good.
  EXPECT_DEATH(ApPellakDataLink(Config{transport, storage, 100, 100, 2, 3}),
               "Check failed: max_receive_datagrams_ >= send_sync_on_every_datagram_count_freed_");
  // The storage holds the packet and its 3-byte header, so a transmit size of 100 needs 103 bytes.
  EXPECT_DEATH(ApPellakDataLink(Config{transport, storage, 100, 100, 2, 1}),
               "Link transmit buffer size 100 smaller than required 103 \\(channel X\\)");
  // A count of 0 gives no point at which to return tokens, so a link that receives needs at least
  // 1.
  EXPECT_DEATH(ApPellakDataLink(ReadOnlyConfig{transport, 100, 2, 0}),
               "Check failed: send_sync_on_every_datagram_count_freed_ != 0");
  // With both sizes 0 the link could neither send nor receive.
  EXPECT_DEATH(ApPellakDataLink(Config{transport, {}, 0, 0, 0, 0}),
               "Link cannot be both read-only and write-only");
  // The limit is strict, so 65534 is the largest size that passes this check. It comes before the
  // storage check, which 100 bytes would fail as well.
  EXPECT_DEATH(ApPellakDataLink(WriteOnlyConfig{transport, storage, 65535}),
               "Assert failed: local_max_transmit_packet_size_bytes_ < "
               "std::numeric_limits<uint16_t>::max\\(\\)");
}

}  // namespace
}  // namespace vek::shared::data_link
