// The audio service on its queue: channel messages, user arbitration, the
// I2S stream with its pre-fill and pop suppression, the debug-log user, the
// DSP status resynchronisation and the latency atoms.

#include "audio_fixture.h"
#include "pw_log/host_sink.h"

namespace vek::mf_services::audio::test {
namespace {

// User numbers as they travel in a message's value. The order is the priority: the lowest number
// that wants the microphone has it.
constexpr uint32_t kAp = 0, kGesture = 1, kChre = 2, kDebugLog = 3;

class AudioServiceTest : public AudioFixture {
 protected:
  // Copies the bytes, since a byte buffer may not be read through an int16_t pointer. An odd last
  // byte would be dropped by the division.
  std::vector<int16_t> Samples(const std::vector<uint8_t>& chunk) {
    std::vector<int16_t> samples(chunk.size() / 2);
    std::memcpy(samples.data(), chunk.data(), samples.size() * 2);
    return samples;
  }
};

// The fixture has already set the service up, so the test only looks at what that left in the
// doubles: it listens on channel 2 and sends on channel 16.
TEST_F(AudioServiceTest, SetupListensOnTheAudioServiceAndAnnouncesItself) {
  EXPECT_EQ(transport_.listened, 2u);
  EXPECT_EQ(transport_.listener, &service_);
  ASSERT_EQ(transport_.sent.size(), 1u);
  EXPECT_EQ(transport_.sent[0].channel, 16u);
  // Version 1, type 5, value 0. Type 5 goes outwards only; as an incoming message it is refused.
  EXPECT_EQ(transport_.sent[0].bytes, (std::vector<uint8_t>{1, 5, 0}));
  EXPECT_NE(power_.handler, nullptr);
  EXPECT_NE(ready_.callback, nullptr);
}

TEST_F(AudioServiceTest, MalformedChannelMessagesAreRefusedBeforeAnythingIsPosted) {
  pw::log_host::ScopedCapture log;
  // Two bytes cannot hold version, type and value, so the size is refused before the contents
  // count.
  Channel({1, 1}, pw::Status::InvalidArgument());
  EXPECT_TRUE(log.Contains("AP Service received SPI message for Audio Service Invalid Msg Size"));
  Channel({2, 1, 1}, pw::Status::Unimplemented());
  EXPECT_TRUE(log.Contains("Version Mismatch. Expected 1, Actual 2"));
  // Types 1, 2 and 4 are the ones accepted in these tests: control code, sample rate and gain.
  for (uint8_t type : {0, 3, 5, 8, 255}) {
    Channel({1, type, 1}, pw::Status::InvalidArgument());
    // The type is widened to int for the failure text, as a uint8_t would print as a character.
    EXPECT_TRUE(log.Contains("Unknown Message Type " + std::to_string(type))) << int{type};
  }
  // The refused messages carried value 1, which is a start code under a valid header, yet nothing
  // was started.
  EXPECT_EQ(StatusOf(MicUser::kAp), Status::kOff);
  EXPECT_FALSE(mic_.enabled);
}

TEST_F(AudioServiceTest, ControlCodesStartAndStopTheApplicationProcessorsUser) {
  Channel({1, 1, 1});
  EXPECT_EQ(StatusOf(MicUser::kAp), Status::kOn);
  EXPECT_TRUE(mic_.enabled);
  EXPECT_TRUE(i2s_.active);
  Channel({1, 1, 13});  // any unlisted code stops
  EXPECT_EQ(StatusOf(MicUser::kAp), Status::kOff);
  EXPECT_FALSE(mic_.enabled);
  EXPECT_FALSE(i2s_.active);

  // The posted requests come from the service itself: no reply.
  EXPECT_TRUE(other_.received.empty());
}

TEST_F(AudioServiceTest, SampleRateAndGainAreCheckedAndTakeEffectAtTheNextStart) {
  pw::log_host::ScopedCapture log;
  // The rate is given in kHz. 44 is logged as a request but not taken over, so the property stays
  // at 16000 Hz.
  Channel({1, 2, 44});
  EXPECT_TRUE(log.Contains("Sample rate change requested: 44000Hz"));
  EXPECT_EQ(service_.user(MicUser::kAp).properties.sample_rate, 16000u);
  // 15 is the highest gain that is taken; 16 leaves the old gain of 0.
  Channel({1, 4, 16});
  EXPECT_TRUE(log.Contains("Invalid gain requested"));
  EXPECT_EQ(service_.user(MicUser::kAp).properties.gain, 0);

  Channel({1, 2, 48});
  Channel({1, 4, 15});
  EXPECT_FALSE(mic_.enabled);  // nothing reconfigured yet
  // Both settings only changed the user's properties so far. The start carries them to the
  // microphone and the I2S stream together.
  Channel({1, 1, 1});
  EXPECT_EQ(mic_.rate_hz, 48000u);
  EXPECT_EQ(mic_.gain, 15u);
  EXPECT_EQ(i2s_.rate_hz, 48000u);
  EXPECT_EQ(service_.prefill_blocks(), 12u);
  // One sample at 48 kHz is 20833 ns, the fraction being cut before multiplying, so a block of 128
  // lasts 2,666,624 ns.
  EXPECT_EQ(service_.block_period_ns(), 20833u * 128);
  // 14 ms of samples: 14 x 48 = 672 here, and 14 x 16 = 224 at 16 kHz.
  EXPECT_EQ(service_.pop_suppression(), 14u * 48);
}

TEST_F(AudioServiceTest, TheLowestUserPrevailsAndAPausedUserResumes) {
  std::vector<AudioServiceInterface::StreamEvent> chre_events;
  service_.SetChreEventCallback(
      [&](AudioServiceInterface::StreamEvent event) { chre_events.push_back(event); });
  Post(msg::kStart, kAp);
  TxDone();  // recording runs
  ASSERT_EQ(StatusOf(MicUser::kAp), Status::kOn);

  pw::log_host::ScopedCapture log;
  Post(msg::kStart, kChre);
  // A user that does not prevail is paused, not refused, and CHRE is told so with kOff.
  EXPECT_EQ(StatusOf(MicUser::kChre), Status::kPaused);
  EXPECT_EQ(chre_events, (std::vector{AudioServiceInterface::StreamEvent::kOff}));
  EXPECT_TRUE(log.Contains("RequestUserOnOff: Pausing mic user 2"));
  // In this line * marks a user that is on, p one that is paused and - one that is off.
  EXPECT_TRUE(log.Contains("Mic Users: 0(*) 1(-) 2(p) 3(-)"));
  // The paused user must not disturb the running recording, so no full-block recording has begun.
  EXPECT_EQ(board_.full_records, 0u);

  // Only the AP's user is stopped. CHRE resumes by itself, without a second start.
  Post(msg::kStop, kAp);
  EXPECT_EQ(StatusOf(MicUser::kAp), Status::kOff);
  EXPECT_EQ(StatusOf(MicUser::kChre), Status::kOn);
  EXPECT_TRUE(log.Contains("RequestUserOnOff: Turning on user 2, now a prevailing user"));
  EXPECT_EQ(chre_events, (std::vector{AudioServiceInterface::StreamEvent::kOff,
                                      AudioServiceInterface::StreamEvent::kOn}));
  // The microphone restarts for CHRE's 512-sample blocks, without I2S.
  EXPECT_TRUE(log.Contains("UpdateMicrophone: Restarting mic with new properties"));
  EXPECT_TRUE(log.Contains("UpdateMicrophone: Starting DMA transfer of mic samples immediately"));
  EXPECT_EQ(board_.full_records, 1u);
  // The block size changes with the user, so the microphone is disabled once and enabled again.
  EXPECT_EQ(mic_.disables, 1u);
  EXPECT_TRUE(mic_.enabled);
  EXPECT_FALSE(i2s_.active);

  // A higher user pauses the one that is on.
  Post(msg::kStart, kGesture);
  EXPECT_EQ(StatusOf(MicUser::kChre), Status::kPaused);
  EXPECT_TRUE(log.Contains("RequestUserOnOff: Pausing user 2, now not a prevailing user"));
  EXPECT_TRUE(i2s_.active);
}

TEST_F(AudioServiceTest, AStartFromAnotherServiceIsAnsweredWithTheRequestType) {
  // The cookie comes back in the reply, which lets the sender match it to its request.
  Message start(msg::kStartWithNotify, kAp, /*cookie=*/7);
  ASSERT_EQ(router_.DoPost(AudioServiceBase::kServiceId, other_.Id(), &start), pw::OkStatus());
  Drain();
  ASSERT_EQ(other_.received.size(), 1u);
  const Message& reply = other_.received[0];
  EXPECT_EQ(reply.Type(), msg::kResponse);
  EXPECT_EQ(reply.Cookie(), 7u);
  // The cast is unchecked, so it relies on the message being a kResponse, as expected above.
  const auto* response = static_cast<const MicResponse*>(reply.GetPayload().get());
  ASSERT_NE(response, nullptr);
  EXPECT_EQ(response->request_type, msg::kStartWithNotify);
  EXPECT_EQ(response->status, pw::OkStatus());

  // Users run from 0 to 3, so 4 is the first invalid number. The error comes back in a reply, and
  // a plain kStop from another service gets one too.
  Message bad(msg::kStop, 4);
  ASSERT_EQ(router_.DoPost(AudioServiceBase::kServiceId, other_.Id(), &bad), pw::OkStatus());
  Drain();
  ASSERT_EQ(other_.received.size(), 2u);
  EXPECT_EQ(static_cast<const MicResponse*>(other_.received[1].GetPayload().get())->status,
            pw::Status::InvalidArgument());
}

TEST_F(AudioServiceTest, MuteUntilThePrefillThenOneChunkPerBlockWithThePopZeroed) {
  pw::log_host::ScopedCapture log;
  Post(msg::kStart, kAp);
  EXPECT_EQ(service_.pop_suppression(), 224u);
  // The start sends a single mute chunk and records nothing yet; the completion of that chunk is
  // what starts the recording.
  ASSERT_EQ(i2s_.chunks.size(), 1u);
  EXPECT_TRUE(IsMute(i2s_.chunks[0]));
  EXPECT_EQ(board_.i2s_records, 0u);

  // Recording starts with the first transmit completion; mute fills in
  // while the pre-fill is recorded.
  TxDone();
  EXPECT_EQ(board_.i2s_records, 1u);
  EXPECT_TRUE(log.Contains("Recording mic data started"));
  ASSERT_EQ(i2s_.chunks.size(), 2u);
  EXPECT_TRUE(IsMute(i2s_.chunks[1]));

  // At 16 kHz the pre-fill is two blocks. The first one is held back, and the second releases
  // both, so the count goes from 2 to 4.
  RxDone();
  EXPECT_EQ(i2s_.chunks.size(), 2u);
  RxDone();
  EXPECT_TRUE(log.Contains("Suppressed mic pop by zeroing first 224 samples"));
  ASSERT_EQ(i2s_.chunks.size(), 4u);
  const std::vector<int16_t> block0 = Samples(i2s_.chunks[2]);
  const std::vector<int16_t> block1 = Samples(i2s_.chunks[3]);
  ASSERT_EQ(block0.size(), 128u);
  EXPECT_TRUE(std::all_of(block0.begin(), block0.end(), [](int16_t s) { return s == 0; }));
  // 224 zeroed samples cover all 128 of block 0 and the first 96 of block 1. The microphone double
  // fills block n with 1000 + n, hence 1001.
  for (size_t i = 0; i < 128; ++i) EXPECT_EQ(block1[i], i < 96 ? 0 : 1001) << i;

  // The pre-fill is reached: no more mute, one chunk per block.
  TxDone();
  EXPECT_EQ(i2s_.chunks.size(), 4u);
  // Counts the mute chunk sent while the pre-fill was recorded, not the one sent by the start.
  EXPECT_EQ(service_.extra_mute(), 1u);
  RxDone();
  ASSERT_EQ(i2s_.chunks.size(), 5u);
  EXPECT_EQ(Samples(i2s_.chunks[4])[0], 1002);

  // A failed send is counted and the stream goes on.
  i2s_.send_status = pw::Status::ResourceExhausted();
  // This is block 3. Its chunk is lost but it still counts as passed, so the next one to arrive
  // carries 1004.
  RxDone();
  EXPECT_EQ(service_.dropped(), 1u);
  i2s_.send_status = pw::OkStatus();
  RxDone();
  EXPECT_EQ(service_.blocks_passed(), 5u);
  EXPECT_EQ(Samples(i2s_.chunks.back())[0], 1004);
  // Reads 1 although blocks 0, 1, 2 and 4 were handed on, so it is not a total for the session.
  EXPECT_EQ(service_.sent(), 1u);
}

TEST_F(AudioServiceTest, AReceiveCompletionBeforeTheSessionMarkerIsStale) {
  pw::log_host::ScopedCapture log;
  // Posted without draining, so that the completion below gets into the queue before the start is
  // handled and its marker posted.
  ASSERT_EQ(service_.PostPrivate(Message(msg::kStart, kAp)), pw::OkStatus());
  mic_.callback();  // queued before the start's marker
  Drain();
  EXPECT_TRUE(log.Contains("HandleRxDmaDone: Ignoring stale RxDmaDone; waiting on marker 0"));
  EXPECT_EQ(service_.blocks_recorded(), 0u);
  EXPECT_TRUE(service_.rx_marker_valid());
  RxDone();
  EXPECT_EQ(service_.blocks_recorded(), 1u);

  // Stopping invalidates the marker and advances it.
  Post(msg::kStop, kAp);
  EXPECT_FALSE(service_.rx_marker_valid());
  // The next session waits for marker 1, so a completion left over from this one is not taken for
  // its first block.
  EXPECT_EQ(service_.rx_marker(), 1u);
}

TEST_F(AudioServiceTest, AFrameErrorRestartsTheStreamPrefillBlocksBehind) {
  Post(msg::kStart, kAp);
  TxDone();
  for (int i = 0; i < 5; ++i) RxDone();
  EXPECT_EQ(service_.blocks_passed(), 5u);
  pw::log_host::ScopedCapture log;
  // The stream goes back by the pre-fill of two blocks, 5 - 2 = 3, so that it has a reserve again
  // when it restarts.
  TxDone(pw::Status::Cancelled());
  EXPECT_TRUE(log.Contains("Frame Error Detected, restarting I2S stream"));
  EXPECT_TRUE(log.Contains("Reset I2S from block: 5 -> 3"));
  EXPECT_EQ(i2s_.stops, 1u);
  EXPECT_TRUE(i2s_.active);
  // One more recorded block is enough to pass blocks 3, 4 and 5, which brings the count to 6.
  RxDone();
  EXPECT_EQ(service_.blocks_passed(), 6u);
}

TEST_F(AudioServiceTest, TheDebugLogUserWritesEvenChunksAndFlushesWhenItStops) {
  Post(msg::kStart, kDebugLog);
  EXPECT_EQ(board_.full_records, 1u);
  EXPECT_FALSE(i2s_.active);
  RxDone();
  // 1024 bytes in records of at most 244 bytes (245 rounded down to even).
  ASSERT_EQ(debug_log_.records.size(), 5u);
  // The even size keeps a 16-bit sample from being split between records: 4 x 244 = 976 bytes,
  // then the remaining 48.
  for (size_t i = 0; i < 4; ++i) EXPECT_EQ(debug_log_.records[i].second, 244u);
  EXPECT_EQ(debug_log_.records[4].second, 1024u - 4 * 244);
  EXPECT_EQ(debug_log_.records[0].first, 9u);
  Post(msg::kStop, kDebugLog);
  // The stop flushes, so the last records do not wait for more data.
  EXPECT_EQ(debug_log_.flushes, 1u);
}

TEST_F(AudioServiceTest, ChreGetsFullBlocksAndSawtoothFillsThem) {
  std::vector<int16_t> got;
  // The span does not own its samples, so they are copied out during the callback.
  service_.SetChreDataCallback([&](std::span<const int16_t> s) { got.assign(s.begin(), s.end()); });
  Post(msg::kStart, kChre);
  RxDone();
  ASSERT_EQ(got.size(), 512u);
  EXPECT_EQ(got[0], 0);  // inside the pop
  // The last sample lies beyond the 224 zeroed ones and shows the value of block 0, 1000 + 0.
  EXPECT_EQ(got[511], 1000);
}

TEST_F(AudioServiceTest, FailedNotificationsAreResynchronisedAtGrowingIntervals) {
  pw::log_host::ScopedCapture log;
  const pw::Status failure = pw::Status::DeadlineExceeded();
  // The nth failure in a row arms the timer for n seconds: the third waits 3 x 32768 = 98304 ticks
  // and posts one sync on the tick after.
  for (uint8_t n = 1; n <= 7; ++n) {
    service_.ProcessAdspSendStatus(failure);
    EXPECT_EQ(service_.status_sync_retries(), n);
    ASSERT_TRUE(service_.status_sync_timer_active()) << int{n};
    AdvanceTicks(32768ull * n);
    EXPECT_EQ(Queued(), 0u) << int{n};
    AdvanceTicks(1);
    EXPECT_EQ(Queued(), 1u) << int{n};
    Drain();
  }
  // The eighth failure ends the retries silently; the log line appears only from the ninth on.
  service_.ProcessAdspSendStatus(failure);  // the eighth arms none
  EXPECT_EQ(service_.status_sync_retries(), 8u);
  EXPECT_FALSE(service_.status_sync_timer_active());
  EXPECT_FALSE(log.Contains("Exhausted ADSP Audio Status Sync retries"));
  service_.ProcessAdspSendStatus(failure);
  EXPECT_TRUE(log.Contains("Exhausted ADSP Audio Status Sync retries 9"));
  EXPECT_FALSE(service_.status_sync_timer_active());

  // A success resets the count and still arms a sync one second later, which checks that the DSP
  // really has the current state.
  service_.ProcessAdspSendStatus(pw::OkStatus());
  EXPECT_EQ(service_.status_sync_retries(), 0u);
  EXPECT_TRUE(service_.status_sync_timer_active());
  AdvanceTicks(32769);
  EXPECT_EQ(Queued(), 1u);
}

TEST_F(AudioServiceTest, TheSyncResendsTheAudioStateTheDspMissed) {
  Post(msg::kStart, kAp);  // no notification: the DSP still thinks audio is off
  pw::log_host::ScopedCapture log;
  Post(msg::kAdspStatusSync, 0);
  EXPECT_TRUE(log.Contains("Resend Audio Start"));
  ASSERT_FALSE(controller_.sent.empty());
  EXPECT_EQ(controller_.sent.back(), AudioControlMessageType::kAudioStart);
}

TEST_F(AudioServiceTest, TiltToI2sLatencyIsUploadedWhenTheApWakes) {
  Post(msg::kDspHotwordConfig, 1);
  controller_.sent.clear();
  // The tilt time of 1 ms travels in a typed payload, so the message is built by hand.
  ASSERT_EQ(service_.PostPrivate(Message(
                msg::kTtwStart,
                Message::Payload(new Message::TypedPayload<AudioGestureHandler::TtwStartPayload>(
                    AudioGestureHandler::TtwStartPayload{1'000'000})))),
            pw::OkStatus());
  Drain();
  EXPECT_EQ(StatusOf(MicUser::kMcuGesture), Status::kOn);
  EXPECT_EQ(controller_.sent, (std::vector{AudioControlMessageType::kAudioStart}));
  TxDone();
  ttw_client_.now_ns = 50'000'000;
  RxDone();
  // Going to sleep neither uploads nor discards the measurement.
  power_.handler->operator()(hardware::ap::ApPowerMonitor::ApPowerState::kAsleep);
  Drain();
  EXPECT_TRUE(uploader_.tilt.empty());
  power_.handler->operator()(hardware::ap::ApPowerMonitor::ApPowerState::kAwake);
  Drain();
  // The first block's start is one block period (128 x 62.5 us) before now.
  const int64_t latency = 50'000'000 - 8'000'000 - 1'000'000;
  // 50 ms less the 8 ms block and the 1 ms tilt time gives 41 ms. With a single measurement,
  // minimum and maximum are the same value.
  ASSERT_EQ(uploader_.tilt.size(), 1u);
  EXPECT_EQ(uploader_.tilt[0].latency, latency);
  EXPECT_EQ(uploader_.tilt[0].min, latency);
  EXPECT_EQ(uploader_.tilt[0].max, latency);
  EXPECT_TRUE(uploader_.rtt.empty());
  // The first wake used the measurement up, so a second one uploads nothing.
  power_.handler->operator()(hardware::ap::ApPowerMonitor::ApPowerState::kAwake);
  Drain();
  EXPECT_EQ(uploader_.tilt.size(), 1u);
}

TEST_F(AudioServiceTest, FakePayloadStreamsItsPatternBlock) {
  Channel({1, 1, 255});
  // The first chunk and ten more of mute.
  ASSERT_EQ(i2s_.chunks.size(), 11u);
  // The pattern block goes out on a transmit completion; no microphone block is needed.
  TxDone();
  ASSERT_EQ(i2s_.chunks.size(), 12u);
  const std::vector<int16_t> pattern = Samples(i2s_.chunks.back());
  ASSERT_EQ(pattern.size(), 128u);
  for (size_t i = 0; i < 128; ++i) {
    // The sample's index modulo 16 sits in bits 6 to 9, between fixed bits: sample 1 is 0xF04F,
    // sample 15 is 0xF3CF, and sample 16 begins again at 0xF00F. Compared unsigned, since the
    // values are negative as int16_t.
    EXPECT_EQ(static_cast<uint16_t>(pattern[i]), 0xF00F | ((i & 15) << 6)) << i;
  }
}

}  // namespace
}  // namespace vek::mf_services::audio::test
