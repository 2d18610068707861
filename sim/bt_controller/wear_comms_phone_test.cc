// The companion phone's answers, frame by frame.

#include "bt_controller/wear_comms_phone.h"

#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "testing/wire.h"

namespace bt_sim {
namespace {

namespace wire = vek::mf_services::wear_comms_offload::testing;

// Gives each table row's frame to a fresh phone and compares both the frames it answers with and
// six counters. All six are checked on every row, so a frame counted twice or under the wrong
// heading fails just as a wrong answer does. Challenge and reply share no byte, so sending the
// challenge back cannot pass for the reply.
const Bytes kChallenge{'a', 'b', 'c'};
const Bytes kReply{'x', 'y', 'z'};

TEST(WearCommsPhoneTest, AnswersAndCountsEachKindOfFrame) {
  Bytes short_header = wire::HandshakeFrame(kChallenge);
  // Byte 1 states the size: the hand-written frames below carry 0x04 in 4 bytes and 0x06 in 6. One
  // less makes an otherwise good handshake disagree with its own length.
  short_header[1] = static_cast<uint8_t>(short_header[1] - 1);
  const struct {
    const char* what;
    Bytes known_challenge;
    Bytes frame;
    std::vector<Bytes> answers;
    // A row names just the counter its frame should raise; the others keep their defaults.
    WearCommsPhone::Counts counts;
  } cases[] = {
      {"its challenge", kChallenge, wire::HandshakeFrame(kChallenge),
       {wire::HandshakeFrame(kReply)}, {.handshakes_answered = 1}},
      {"another challenge", kChallenge, wire::HandshakeFrame({'a', 'b', 'd'}), {},
       {.challenges_refused = 1}},
      {"any challenge when none is known", {}, wire::HandshakeFrame({'q'}),
       {wire::HandshakeFrame(kReply)}, {.handshakes_answered = 1}},
      {"a request to the echo endpoint", kChallenge, wire::RequestFrame(3, 8, 0x51, {1, 2, 3}),
       {wire::ResponseFrame(0x51, {1, 2, 3})}, {.requests_echoed = 1}},
      {"a request elsewhere", kChallenge, wire::RequestFrame(3, 9, 0x51, {1}), {},
       {.requests_elsewhere = 1}},
      {"a message", kChallenge, wire::MessageFrame(8, {1}), {}, {.other_messages = 1}},
      {"a header longer than the frame", kChallenge, short_header, {}, {.unreadable = 1}},
      {"a header alone", kChallenge, {0x00, 0x04, 0x00, 0x00}, {}, {.unreadable = 1}},
      {"a body that is no message", kChallenge, {0x00, 0x06, 0x00, 0x00, 0x3A, 0x09}, {},
       {.unreadable = 1}},
  };
  for (const auto& c : cases) {
    // The 8 is the echo endpoint: the row asking 8 gets its payload back, the row asking 9 gets
    // nothing.
    WearCommsPhone phone({c.known_challenge, kReply, 8});
    EXPECT_EQ(phone.OnFrame(c.frame), c.answers) << c.what;
    const WearCommsPhone::Counts& counts = phone.counts();
    EXPECT_EQ(counts.handshakes_answered, c.counts.handshakes_answered) << c.what;
    EXPECT_EQ(counts.challenges_refused, c.counts.challenges_refused) << c.what;
    EXPECT_EQ(counts.requests_echoed, c.counts.requests_echoed) << c.what;
    EXPECT_EQ(counts.requests_elsewhere, c.counts.requests_elsewhere) << c.what;
    EXPECT_EQ(counts.other_messages, c.counts.other_messages) << c.what;
    EXPECT_EQ(counts.unreadable, c.counts.unreadable) << c.what;
  }
}

}  // namespace
}  // namespace bt_sim
