/*
 * Tests the chip through the request bytes a client would send, built by the helpers below, and
 * checks the replies, the records and the vibe_state file under a temporary path root. Time is
 * simulated by passing t0_ plus an offset, so no test sleeps.
 */
#include "cs40l26_sim/chip.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>

#include <fstream>
#include <sstream>
#include <thread>

#include "cs40l26_sim/ff_socket_wire.h"
#include "pathroot/pathroot.h"

namespace cs40l26_sim {
namespace {

namespace wire = cs40l26_sim::ff_socket;
using Clock = Chip::Clock;
using std::chrono::milliseconds;

// A file that cannot be opened reads as an empty string, which matches neither "0\n" nor "1\n".
std::string Contents(const std::string& system_path) {
  std::ifstream in(vek::pathroot::Resolve(system_path), std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}
std::string VibeState() { return Contents(std::string(kChipDir) + "/default/vibe_state"); }

// The event's timestamp stays zero; Chip does not read it.
std::vector<uint8_t> Event(uint16_t type, uint16_t code, int32_t value) {
  input_event event{};
  event.type = type;
  event.code = code;
  event.value = value;
  wire::Writer out;
  out.U8(static_cast<uint8_t>(wire::Op::kWrite));
  out.Bytes(&event, sizeof(event));
  return out.bytes;
}
// The default id of -1 asks for a new effect, and another type than FF_PERIODIC makes a request
// the chip refuses.
std::vector<uint8_t> Upload(std::vector<int16_t> words, uint16_t length_ms, int16_t id = -1,
                            uint16_t type = FF_PERIODIC) {
  ff_effect effect{};
  effect.type = type;
  effect.id = id;
  effect.replay.length = length_ms;
  effect.u.periodic.waveform = FF_CUSTOM;
  wire::Writer out;
  wire::EncodeUpload(out, effect, words.data(), static_cast<uint32_t>(words.size()));
  return out.bytes;
}
std::vector<uint8_t> Erase(int32_t id) {
  wire::Writer out;
  out.U8(static_cast<uint8_t>(wire::Op::kErase));
  out.U32(static_cast<uint32_t>(id));
  return out.bytes;
}
// Also fails the test when a reply is shorter than the 4 bytes of its result.
int32_t Result(const std::vector<uint8_t>& reply) {
  wire::Reader in(reply.data(), reply.size());
  uint32_t result = 0;
  EXPECT_TRUE(in.U32(&result));
  return static_cast<int32_t>(result);
}

class ChipTest : public ::testing::Test {
 protected:
  // The layout writes vibe_state as "0\n", so it can be read before anything has played.
  void SetUp() override { ASSERT_TRUE(Chip::LayOut(3, Versions{})); }
  std::vector<uint8_t> Send(const std::vector<uint8_t>& request, Clock::time_point at) {
    return chip_.Handle(request.data(), request.size(), at);
  }

  vek::pathroot::TempRoot root_{"cs40l26_sim"};
  Chip chip_;
  Clock::time_point t0_ = Clock::now();
};

TEST_F(ChipTest, APlayedEffectRunsForItsDuration) {
  const std::vector<uint8_t> uploaded = Send(Upload({1, 2, 3}, 50), t0_);
  ASSERT_EQ(Result(uploaded), 0);
  // Four bytes of result and two of effect id.
  ASSERT_EQ(uploaded.size(), 6u);
  EXPECT_EQ(uploaded[4] | (uploaded[5] << 8), 0);  // the first id
  EXPECT_EQ(Result(Send(Event(EV_FF, FF_GAIN, 100), t0_)), 0);
  EXPECT_EQ(chip_.gain(), 100);
  EXPECT_EQ(Result(Send(Event(EV_FF, 0, 1), t0_)), 0);
  EXPECT_EQ(VibeState(), "1\n");
  EXPECT_EQ(chip_.NextDeadline(), t0_ + milliseconds(50));
  // One millisecond before the end the effect still plays; at 50 ms exactly it is over.
  chip_.Tick(t0_ + milliseconds(49));
  EXPECT_EQ(VibeState(), "1\n");
  chip_.Tick(t0_ + milliseconds(50));
  EXPECT_EQ(VibeState(), "0\n");
  EXPECT_FALSE(chip_.NextDeadline().has_value());
  // An effect that has ended is still uploaded, so it can be erased, and this adds no second "end"
  // record.
  EXPECT_EQ(Result(Send(Erase(0), t0_)), 0);
  EXPECT_EQ(chip_.records(), (std::vector<std::string>{"upload 0: 3 words, 50 ms", "gain 100",
                                                       "play 0", "end 0", "erase 0"}));
}

TEST_F(ChipTest, StopAndEraseEndAPlayingEffect) {
  // The two uploads get ids 0 and 1, which the events below use as their codes.
  ASSERT_EQ(Result(Send(Upload({1}, 0), t0_)), 0);
  ASSERT_EQ(Result(Send(Upload({2}, 1000), t0_)), 0);
  Send(Event(EV_FF, 0, 1), t0_);
  EXPECT_EQ(chip_.NextDeadline(), t0_ + kUnknownDuration);  // no duration given
  Send(Event(EV_FF, 0, 0), t0_ + milliseconds(5));
  EXPECT_EQ(VibeState(), "0\n");
  // Effect 1 would play until 1006 ms, so the erase at 7 ms finds it playing and has to end it.
  Send(Event(EV_FF, 1, 1), t0_ + milliseconds(6));
  EXPECT_EQ(VibeState(), "1\n");
  EXPECT_EQ(Result(Send(Erase(1), t0_ + milliseconds(7))), 0);
  EXPECT_EQ(VibeState(), "0\n");
  EXPECT_FALSE(chip_.NextDeadline().has_value());
}

TEST_F(ChipTest, RefusesWhatTheDriverWouldRefuse) {
  struct Case {
    std::vector<uint8_t> request;
    int32_t result;
  } cases[] = {
      {Upload({1}, 10, -1, FF_RUMBLE), -EINVAL},  // not a custom waveform
      {Upload({}, 10), -EINVAL},                  // no words
      {Upload({1}, 10, 5), -EINVAL},              // updates an effect that does not exist
      {Erase(9), -EINVAL},
      {{static_cast<uint8_t>(wire::Op::kWrite), 1, 2}, -EINVAL},  // not one input_event
      {{static_cast<uint8_t>(wire::Op::kGetName), 0}, -EINVAL},
      {{0x7F}, -ENOTTY},
      {{}, -EINVAL},
  };
  // The cases share one chip, but each is refused before it stores anything, so no effect exists
  // after the loop.
  for (const Case& c : cases) EXPECT_EQ(Result(Send(c.request, t0_)), c.result);
  // Playing an effect that does not exist is dropped, as the kernel drops it.
  EXPECT_EQ(Result(Send(Event(EV_FF, 7, 1), t0_)), 0);
  EXPECT_EQ(VibeState(), "0\n");
  // Fills ids 0 to 63 from an empty chip, so the next upload finds no free id.
  for (size_t i = 0; i < kMaxEffects; ++i) ASSERT_EQ(Result(Send(Upload({1}, 1), t0_)), 0);
  EXPECT_EQ(Result(Send(Upload({1}, 1), t0_)), -ENOSPC);
}

}  // namespace
}  // namespace cs40l26_sim
