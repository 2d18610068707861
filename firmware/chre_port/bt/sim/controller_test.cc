// The simulated controller on its UART: answers, one command credit,
// loopback, baud rate, sleep and wake, injected faults.

#include <algorithm>
#include <string>
#include <vector>

#include "bt_controller/wire.h"
#include "chre/bt/sim/sim_uart.h"
#include "gtest/gtest.h"

namespace bt_sim {
namespace {

// Each test starts on its own powered board. Write and Read act as the MCU on the UART, in bytes
// that start with the H4 type.
class ControllerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(board_.uart().Enable(), pw::OkStatus());
    ASSERT_EQ(board_.reg_on().Enable(), pw::OkStatus());
    ASSERT_EQ(board_.host_wake().Enable(), pw::OkStatus());
    // Raising reg_on powers the controller, so it comes last, when the other lines are ready.
    ASSERT_EQ(board_.reg_on().SetStateActive(), pw::OkStatus());
  }

  void Write(const Bytes& bytes) {
    // Checks only that the write was accepted; the callback drops its result. So it also passes
    // with stalled writes or with the controller off.
    ASSERT_EQ(board_.uart().Write(pw::as_bytes(pw::span(bytes)), [](pw::Status) {}),
              pw::OkStatus());
  }

  // Reads `size` bytes if they are there.
  Bytes Read(size_t size) {
    buffer_.assign(size, std::byte{0});
    bool done = false;
    EXPECT_EQ(board_.uart().Read(buffer_, [&](pw::Status status) { done = status.ok(); }),
              pw::OkStatus());
    // The callback refers to the local done, so an unfinished read is cancelled before returning.
    // The empty result then fails a comparison with expected bytes.
    if (!done) {
      board_.uart().CancelRead();
      return {};
    }
    Bytes out;
    for (std::byte b : buffer_) out.push_back(static_cast<uint8_t>(b));
    return out;
  }

  SimBtBoard board_;
  std::vector<std::byte> buffer_;
};

// In the first answer 04 0E is a Command Complete event, 04 its length, 01 the command credit, 03
// 0C the opcode 0x0C03 low byte first and 00 success. The unknown opcode 0x0C99 gets status 0x01.
TEST_F(ControllerTest, AnswersBringUpCommands) {
  struct Case {
    Bytes command;
    Bytes answer;
  };
  const Case cases[] = {
      {{0x01, 0x03, 0x0C, 0x00}, {0x04, 0x0E, 0x04, 0x01, 0x03, 0x0C, 0x00}},
      {{0x01, 0x01, 0x10, 0x00},
       {0x04, 0x0E, 0x0C, 0x01, 0x01, 0x10, 0x00, 0x0C, 0x01, 0x00, 0x0C, 0x0A, 0x00, 0x34, 0x12}},
      {{0x01, 0x05, 0x10, 0x00},
       {0x04, 0x0E, 0x0B, 0x01, 0x05, 0x10, 0x00, 0xFD, 0x03, 0x40, 0x08, 0x00, 0x00, 0x00}},
      {{0x01, 0x02, 0x20, 0x00}, {0x04, 0x0E, 0x07, 0x01, 0x02, 0x20, 0x00, 0xFB, 0x00, 0x08}},
      {{0x01, 0x60, 0x20, 0x00},
       {0x04, 0x0E, 0x0A, 0x01, 0x60, 0x20, 0x00, 0xFB, 0x00, 0x08, 0x00, 0x00, 0x00}},
      {{0x01, 0x18, 0xFC, 0x06, 0x00, 0x00, 0x00, 0x10, 0x0E, 0x00},
       {0x04, 0x0E, 0x04, 0x01, 0x18, 0xFC, 0x00}},
      {{0x01, 0x99, 0x0C, 0x00}, {0x04, 0x0E, 0x04, 0x01, 0x99, 0x0C, 0x01}},
  };
  for (const Case& c : cases) {
    Write(c.command);
    EXPECT_EQ(Read(c.answer.size()), c.answer);
  }
  // The last four parameters of 0xFC18, 00 10 0E 00, are 0x000E1000 = 921600, low byte first. The
  // refused command counts among the seven.
  EXPECT_EQ(board_.controller().baud(), 921600u);
  EXPECT_EQ(board_.controller().commands(), 7u);
}

TEST_F(ControllerTest, ThreadFramesComeBackAndTheWatchVendorCommandsSucceed) {
  // A Thread frame in two writes, then one without payload.
  Write({0x70, 0x00, 0x00, 0x03});
  // The length field 03 00 is split between the two writes, so the controller has to keep the
  // partial header before it can expect three payload bytes.
  Write({0x00, 0xAA, 0xBB, 0xCC});
  EXPECT_EQ(Read(8), (Bytes{0x70, 0x00, 0x00, 0x03, 0x00, 0xAA, 0xBB, 0xCC}));
  Write({0x70, 0x00, 0x00, 0x00, 0x00});
  EXPECT_EQ(Read(5), (Bytes{0x70, 0x00, 0x00, 0x00, 0x00}));
  // The split frame is logged once, as a whole.
  EXPECT_EQ(board_.controller().thread_log().size(), 2u);

  Write({0x01, 0x00, 0xFF, 0x02, 0x01, 0x02});
  EXPECT_EQ(Read(7), (Bytes{0x04, 0x0E, 0x04, 0x01, 0x00, 0xFF, 0x00}));
  Write({0x01, 0x62, 0xFD, 0x01, 0x00});
  EXPECT_EQ(Read(7), (Bytes{0x04, 0x0E, 0x04, 0x01, 0x62, 0xFD, 0x00}));
  EXPECT_EQ(board_.controller().command_log().back(), (Bytes{0x01, 0x62, 0xFD, 0x01, 0x00}));
}

TEST_F(ControllerTest, LocalNameIsTheFirmwareVersionZeroFilled) {
  Write({0x01, 0x14, 0x0C, 0x00});
  // Type, event code and length take 3 bytes, credit, opcode and status 4, and the name 248: 255
  // in all. The length byte 0xFC is 4 + 248 = 252.
  const Bytes answer = Read(3 + 4 + 248);
  ASSERT_EQ(answer.size(), 255u);
  EXPECT_EQ(Bytes(answer.begin(), answer.begin() + 7),
            (Bytes{0x04, 0x0E, 0xFC, 0x01, 0x14, 0x0C, 0x00}));
  const std::string name(answer.begin() + 7, answer.begin() + 7 + 16);
  EXPECT_EQ(name, "VEK-SIM-BT 1.4.2");
  // After the 16 characters the remaining 248 - 16 = 232 bytes must be zero.
  EXPECT_TRUE(std::all_of(answer.begin() + 7 + 16, answer.end(), [](uint8_t b) { return b == 0; }));
}

TEST_F(ControllerTest, AnswersTheFirmwareDownload) {
  struct Case {
    Bytes command;
    uint8_t status;
  };
  // The order matters: 0xFC4C is refused with 0x0C, command disallowed, until 0xFC2E has been
  // sent, and then the same opcode succeeds.
  const Case cases[] = {
      {{0x01, 0x4C, 0xFC, 0x05, 0x00, 0x00, 0x20, 0x00, 0xAA}, 0x0C},  // before the mini-driver
      {{0x01, 0x2E, 0xFC, 0x00}, 0x00},
      {{0x01, 0x4C, 0xFC, 0x06, 0x00, 0x00, 0x20, 0x00, 0xAA, 0xBB}, 0x00},
      {{0x01, 0x4E, 0xFC, 0x04, 0xFF, 0xFF, 0xFF, 0xFF}, 0x00},
      {{0x01, 0x01, 0xFC, 0x06, 0x55, 0x44, 0x33, 0x22, 0x11, 0x00}, 0x00},
      {{0x01, 0x27, 0xFC, 0x01, 0x01}, 0x00},
  };
  for (const Case& c : cases) {
    Write(c.command);
    EXPECT_EQ(Read(7), (Bytes{0x04, 0x0E, 0x04, 0x01, c.command[1], c.command[2], c.status}));
  }
  Write({0x01, 0x79, 0xFC, 0x00});
  EXPECT_EQ(Read(9), (Bytes{0x04, 0x0E, 0x06, 0x01, 0x79, 0xFC, 0x00, Controller::kChipId & 0xFF,
                            Controller::kChipId >> 8}));
  EXPECT_EQ(board_.controller().firmware_launches(), 1u);
  // The address is kept in the order in which it was sent.
  EXPECT_EQ(board_.controller().bd_address(), (Bytes{0x55, 0x44, 0x33, 0x22, 0x11, 0x00}));
  EXPECT_EQ(board_.controller().sleep_mode(), 1);

  // The debug-info command: two dump fragments, the second the last.
  Write({0x01, 0x5B, 0xFD, 0x00});
  // Length 0x0B is 11, so each fragment takes 3 + 11 = 14 bytes and the second starts at offset
  // 14.
  const Bytes fragments = Read(28);
  ASSERT_EQ(fragments.size(), 28u);
  EXPECT_EQ((Bytes(fragments.begin(), fragments.begin() + 6)),
            (Bytes{0x04, 0xFF, 0x0B, 0x57, 0x00, 0x00}));
  EXPECT_EQ((Bytes(fragments.begin() + 14, fragments.begin() + 20)),
            (Bytes{0x04, 0xFF, 0x0B, 0x57, 0x01, 0x01}));
}

// Digital-key commands as the HAL sends them; presence reports only for a
// peer whose reports were started, and none after its stop.
TEST_F(ControllerTest, AnswersDigitalKeyCommandsAndReportsStartedPeers) {
  const uint8_t peer[6] = {0x66, 0x55, 0x44, 0x33, 0x22, 0x11};
  // Differs from peer in one byte, so a match on part of the address would show.
  const uint8_t other[6] = {0x67, 0x55, 0x44, 0x33, 0x22, 0x11};
  struct Case {
    const char* name;
    Bytes command;
    uint8_t status;
  };
  // Status 0x12, invalid parameters, comes back when an add ends before its event list, after 9
  // bytes, and when a ranging command stops after two address bytes.
  const Case cases[] = {
      {"time-sync add",
       {0x01, 0x63, 0xFD, 0x0B, 0x01, 0x66, 0x55, 0x44, 0x33, 0x22, 0x11, 0x01, 0x00, 0xFF, 0x18},
       0x00},
      {"time-sync remove",
       {0x01, 0x63, 0xFD, 0x08, 0x02, 0x66, 0x55, 0x44, 0x33, 0x22, 0x11, 0x01},
       0x00},
      {"time-sync add without events",
       {0x01, 0x63, 0xFD, 0x09, 0x01, 0x66, 0x55, 0x44, 0x33, 0x22, 0x11, 0x01, 0x00},
       0x12},
      {"presence start",
       {0x01, 0x00, 0xFF, 0x11, 0x03, 0x66, 0x55, 0x44, 0x33, 0x22, 0x11,
        0x00, 0x01, 0xC4, 0xE8, 0x03, 0xE8, 0x03, 0x05, 0x00, 0x01},
       0x00},
      {"confidence start",
       {0x01, 0x00, 0xFF, 0x11, 0x04, 0x40, 0x00, 0x01, 0x64, 0x00, 0x03,
        0x03, 0x06, 0xF4, 0x02, 0x02, 0x06, 0x06, 0x08, 0x03, 0x01},
       0x00},
      {"ranging, short", {0x01, 0x00, 0xFF, 0x03, 0x03, 0x66, 0x55}, 0x12},
  };
  for (const Case& c : cases) {
    Write(c.command);
    EXPECT_EQ(Read(7), (Bytes{0x04, 0x0E, 0x04, 0x01, c.command[1], c.command[2], c.status}))
        << c.name;
  }
  // Neither another address nor the right one with 0x01 in place of the 0x00 it was started with
  // gives a report.
  EXPECT_FALSE(board_.controller().ReportPresence(other, 0x00, 2));
  EXPECT_FALSE(board_.controller().ReportPresence(peer, 0x01, 2));
  ASSERT_TRUE(board_.controller().ReportPresence(peer, 0x00, 2));
  EXPECT_EQ(Read(12),
            (Bytes{0x04, 0xFF, 0x09, 0xD1, 0x66, 0x55, 0x44, 0x33, 0x22, 0x11, 0x00, 0x02}));
  // The stop has the layout of the start: 17 bytes, with the second byte after the address 00
  // instead of 01 and the rest zero.
  Write({0x01, 0x00, 0xFF, 0x11, 0x03, 0x66, 0x55, 0x44, 0x33, 0x22, 0x11,
         0x00, 0x00, 0,    0,    0,    0,    0,    0,    0,    0});
  EXPECT_EQ(Read(7), (Bytes{0x04, 0x0E, 0x04, 0x01, 0x00, 0xFF, 0x00}));
  EXPECT_FALSE(board_.controller().ReportPresence(peer, 0x00, 1));
}

// A registered link-layer event toggles the time-sync line and goes out as
// a time-sync event; other codes, peers and removed peers send nothing.
TEST_F(ControllerTest, ReportsRegisteredLinkEventsAfterAToggle) {
  const uint8_t peer[6] = {0x66, 0x55, 0x44, 0x33, 0x22, 0x11};
  int toggles = 0;
  board_.controller().SetTimesyncToggle([&] { ++toggles; });
  // Registers the single event code 0x18 for this peer.
  const Bytes add{0x01, 0x63, 0xFD, 0x0A, 0x01, 0x66, 0x55,
                  0x44, 0x33, 0x22, 0x11, 0x01, 0x00, 0x18};
  Write(add);
  EXPECT_EQ(Read(7), (Bytes{0x04, 0x0E, 0x04, 0x01, 0x63, 0xFD, 0x00}));
  EXPECT_FALSE(board_.controller().ReportLinkEvent(peer, 0x01, 1, 0xFF, 7, 0x1122, 40));
  EXPECT_FALSE(board_.controller().ReportLinkEvent(peer, 0x00, 1, 0x18, 7, 0x1122, 40));
  // A refused report must not move the line: the event carries the toggle count, and that count
  // starts at 1 below.
  EXPECT_EQ(toggles, 0);
  for (uint8_t toggle = 1; toggle <= 2; ++toggle) {
    ASSERT_TRUE(board_.controller().ReportLinkEvent(peer, 0x01, 1, 0x18, 0x0107, 0x1122, 40));
    // Numbers go out low byte first: 0x1122 as 22 11 and six zeros, 0x0107 as 07 01. Length 0x17
    // is 23, so the event has 3 + 23 = 26 bytes.
    EXPECT_EQ(Read(26), (Bytes{0x04, 0xFF, 0x17, 0xD0,   0x66, 0x55, 0x44, 0x33, 0x22,
                               0x11, 0x01, 0x01, 0x22,   0x11, 0,    0,    0,    0,
                               0,    0,    0x18, toggle, 40,   0,    0x07, 0x01}));
  }
  EXPECT_EQ(toggles, 2);
  Write({0x01, 0x63, 0xFD, 0x08, 0x02, 0x66, 0x55, 0x44, 0x33, 0x22, 0x11, 0x01});
  EXPECT_EQ(Read(7), (Bytes{0x04, 0x0E, 0x04, 0x01, 0x63, 0xFD, 0x00}));
  EXPECT_FALSE(board_.controller().ReportLinkEvent(peer, 0x01, 1, 0x18, 8, 0x1122, 40));
}

TEST_F(ControllerTest, OneCommandCredit) {
  board_.controller().HoldResponses(true);
  Write({0x01, 0x03, 0x0C, 0x00});
  Write({0x01, 0x01, 0x10, 0x00});  // before the first answer
  EXPECT_EQ(board_.controller().credit_violations(), 1u);
  board_.controller().ReleaseResponses();
  EXPECT_EQ(Read(7), (Bytes{0x04, 0x0E, 0x04, 0x01, 0x03, 0x0C, 0x00}));
  // Only the held answer comes out: the command sent without credit is counted and gets none.
  EXPECT_EQ(board_.uart().ConservativeReadAvailable(), 0u);
}

TEST_F(ControllerTest, LoopbackReturnsDataAndCommands) {
  Write({0x01, 0x02, 0x18, 0x01, 0x01});
  EXPECT_EQ(Read(7), (Bytes{0x04, 0x0E, 0x04, 0x01, 0x02, 0x18, 0x00}));
  const Bytes acl{0x02, 0x0E, 0x00, 0x03, 0x00, 0xAA, 0xBB, 0xCC};
  Write(acl);
  EXPECT_EQ(Read(acl.size()), acl);
  Write({0x01, 0x05, 0x14, 0x02, 0x40, 0x00});
  // The command returns inside event 0x19 without its type byte: opcode, length and two parameters
  // make 5 bytes.
  EXPECT_EQ(Read(8), (Bytes{0x04, 0x19, 0x05, 0x05, 0x14, 0x02, 0x40, 0x00}));
  Write({0x01, 0x03, 0x0C, 0x00});
  // Reset is answered rather than looped back. Wrapped in event 0x19 it would be only 6 bytes, and
  // Read(7) would return nothing.
  EXPECT_EQ(Read(7).size(), 7u);
  EXPECT_FALSE(board_.controller().loopback());
}

TEST_F(ControllerTest, SleepHoldsOutputUntilItWakes) {
  std::vector<pw::digital_io::State> edges;
  ASSERT_EQ(board_.host_wake().SetInterruptHandler(
                pw::digital_io::InterruptTrigger::kBothEdges,
                [&](pw::digital_io::State state) { edges.push_back(state); }),
            pw::OkStatus());
  ASSERT_EQ(board_.host_wake().EnableInterruptHandler(), pw::OkStatus());
  // The line is active already, so the first edge recorded is the one to inactive.
  EXPECT_TRUE(board_.host_wake().active());
  board_.controller().Sleep();
  EXPECT_FALSE(board_.host_wake().active());

  // The MCU holds RTS while the controller sleeps: a report waits.
  board_.uart().SetBtControllerWakeState(
      vek::hardware::uart::UartBtSynaptics::BtControllerWakeState::kAsleep);
  board_.controller().InjectQualityReport(0x05, {0x00, 0xE0});
  EXPECT_TRUE(board_.host_wake().active());  // woke to send
  EXPECT_EQ(board_.uart().ConservativeReadAvailable(), 0u);
  board_.uart().SetBtControllerWakeState(
      vek::hardware::uart::UartBtSynaptics::BtControllerWakeState::kAwake);
  EXPECT_EQ(Read(7), (Bytes{0x04, 0xFF, 0x04, 0x58, 0x05, 0x00, 0xE0}));
  EXPECT_EQ(edges, (std::vector<pw::digital_io::State>{pw::digital_io::State::kInactive,
                                                       pw::digital_io::State::kActive}));

  board_.controller().Sleep();
  // Raising device wake is the other way to wake the controller, with nothing to send.
  ASSERT_EQ(board_.dev_wake().Enable(), pw::OkStatus());
  ASSERT_EQ(board_.dev_wake().SetStateActive(), pw::OkStatus());
  EXPECT_FALSE(board_.controller().asleep());
}

TEST_F(ControllerTest, PowerOffDropsEverythingAndStalledWritesWait) {
  // InjectRaw sends bytes as they are, so they need not form a packet.
  board_.controller().InjectRaw({0x09, 0x04, 0x0E});
  EXPECT_EQ(Read(3), (Bytes{0x09, 0x04, 0x0E}));
  board_.uart().StallWrites(true);
  const Bytes reset{0x01, 0x03, 0x0C, 0x00};  // a pending write keeps its bytes
  Write(reset);
  EXPECT_TRUE(board_.uart().write_pending());
  board_.uart().StallWrites(false);
  EXPECT_FALSE(board_.uart().write_pending());
  // The held write reached the controller after all, as its 7-byte answer shows.
  EXPECT_EQ(Read(7).size(), 7u);

  ASSERT_EQ(board_.reg_on().SetStateInactive(), pw::OkStatus());
  // The UART still accepts the write, but without power no answer comes.
  Write({0x01, 0x03, 0x0C, 0x00});
  EXPECT_EQ(board_.uart().ConservativeReadAvailable(), 0u);
}

TEST(WireTest, FramesSurviveSplitting) {
  const std::vector<uint8_t> a = wire::Encode(wire::Kind::kUartToMcu, nullptr, 0);
  const uint8_t payload[] = {1, 2, 3};
  const std::vector<uint8_t> b = wire::Encode(wire::Kind::kHostWake, payload, 3);
  wire::FrameReader reader;
  reader.Append(a.data(), a.size());
  reader.Append(b.data(), 2);
  auto first = reader.Next();
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(first->kind, wire::Kind::kUartToMcu);
  // Two bytes of the second frame are in, which is not enough; the reader keeps them for the next
  // Append.
  EXPECT_FALSE(reader.Next().has_value());
  reader.Append(b.data() + 2, b.size() - 2);
  auto second = reader.Next();
  ASSERT_TRUE(second.has_value());
  EXPECT_EQ(second->bytes, (std::vector<uint8_t>{1, 2, 3}));
}

}  // namespace
}  // namespace bt_sim
