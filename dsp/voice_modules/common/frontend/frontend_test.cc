// Frame processing of the modules on the common adapter: cutting input into
// library calls, copy-through, end of stream, metadata, timestamps, and the
// neural-model and accelerator parameters of the front ends.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>

#include "voice/apmi_sonvyre_cmn.h"
#include "voice/vx_fake_module.h"
#include "voice/vx_frontend.h"
#include "voice/vx_harness.h"
#include "voice/vx_module_entries.h"
#include "voice/vx_stub_lib.h"

namespace {

using namespace vx::testing;  // NOLINT: the test tools

apmi_sonvyre_cmn_t& Cmn(Session& s) { return s.As<vx::fe::Instance>()->cmn; }
// Finds the stub's state through the library handle in the adapter record, so the module must have
// been initialised before this is called.
const vx::stub::State& Lib(Session& s) { return *vx::stub::StateOf(Cmn(s).lib_handle); }

// Takes the first part by value and extends that copy, so calls can be nested to build a payload
// of header words, filler and model bytes.
Bytes Cat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Holds an EF session and a second session that its FakeModule is built from. Tests that need no
// recorded calls skip StartEf and initialise ef_ themselves; fake_ then stays empty.
class FrameTest : public ::testing::Test {
 protected:
  void SetUp() override { trfw::ResetAll(); }

  // An EF module with two near channels and one far channel at 16 kHz whose
  // library calls are recorded.
  void StartEf(bool far = true, int outputs = 3) {
    ASSERT_EQ(real_.Init(), APMI_EOK);
    fake_.emplace(real_, ef_);  // the instance keeps pointing at its descriptor
    ASSERT_EQ(fake_->Init(), APMI_EOK);
    ef_.Start(16000, 2, far, outputs);
  }

  // Members are destroyed in reverse order of declaration: ef_ goes first, then real_, then this.
  // Moving it below ef_ would leave the session with a dangling descriptor during its own
  // destruction.
  std::optional<FakeModule> fake_;  // outlives the session that points at it
  Session real_{apmi_sonvyre_ef_init, 1232};
  Session ef_{apmi_sonvyre_ef_init, 1232};
};

// One row of the cutting table. The sizes are samples per channel, not bytes; calls lists the near
// samples expected in each library call, in order.
struct Cut {
  uint32_t near;
  uint32_t far;
  uint32_t out_capacity;
  std::vector<uint32_t> calls;
  uint32_t out_samples;
};

TEST_F(FrameTest, InputIsCutIntoOneLibraryCallPerFrame) {
  StartEf();
  // A frame at 16 kHz is 320 samples and the slack is 16000 / 8000 = 2, so 322 samples still go in
  // one call while 323 are split into 320 and 3. Each call yields a full frame whatever its input
  // size, so 322 in gives 320 out and 323 in gives 640 out.
  const Cut cuts[] = {
      {320, 320, 320, {320}, 320},
      {960, 960, 960, {320, 320, 320}, 960},
      {322, 322, 320, {322}, 320},     // up to the threshold (F + 2) in one call
      {323, 323, 640, {320, 3}, 640},  // past it: a full frame, then the rest
  };
  for (const Cut& c : cuts) {
    SCOPED_TRACE(c.near);
    // The recorder and the log carry over from the previous row. Without clearing them the call
    // list would grow, and an old partial-frame message could satisfy the log check below.
    FakeLib::Get().process_samples.clear();
    trfw::ClearLogs();
    Stream near(2, c.near), far(1, c.far), primary(1, c.out_capacity), lec(1, c.out_capacity),
        nr(1, c.out_capacity);
    near.Ramp(c.near);
    far.Ramp(c.far);
    ASSERT_EQ(ef_.Process(&near, &far, &primary, &lec, &nr), APMI_EOK);
    EXPECT_EQ(FakeLib::Get().process_samples, c.calls);
    EXPECT_EQ(primary.Samples(), c.out_samples);
    EXPECT_EQ(nr.Samples(), c.out_samples);
    // The stand-in library passes near channel 0 through, a frame per call.
    uint32_t pos = 0;
    for (size_t k = 0; k < c.calls.size(); ++k) {
      // Only samples present on both sides are compared. A 322-sample call has 320 output samples
      // to match, and a 3-sample call has 3 input samples; output advances by 320 per call while
      // input advances by what the call took.
      uint32_t n = std::min<uint32_t>(c.calls[k], 320);
      EXPECT_EQ(std::memcmp(primary.ch(0) + 320 * k, near.ch(0) + pos, 2 * n), 0);
      pos += c.calls[k];
    }
    // The whole input counts as consumed.
    EXPECT_EQ(near.Samples(1), c.near);
    EXPECT_EQ(far.Samples(), c.far);
    // Any size other than a full frame is logged, so both the 322-sample call and the 3-sample
    // rest count as partial.
    bool partial = c.calls.back() != 320;
    EXPECT_EQ(
        trfw::HasLog("Tx TqrA RADU processing near_samples " + std::to_string(c.calls.back())),
        partial);
    // The last call's channels all start where the earlier calls stopped.
    const sonvyre_in_desc_t& in = ef_.As<vx::fe::Instance>()->in_desc;
    // For 323 samples this is 323 - 3 = 320, and for 960 it is 640. The descriptor lives in the
    // instance, so it still shows the last call's pointers after Process returns.
    uint32_t last = pos - c.calls.back();
    EXPECT_EQ(in.ptrs[0], near.ch(0) + last);
    EXPECT_EQ(in.ptrs[1], near.ch(1) + last);
    EXPECT_EQ(in.ptrs[2], nullptr);  // no third microphone
    EXPECT_EQ(in.ptrs[4], far.ch(0) + last);
    EXPECT_EQ(in.bytes_per_sample, 2u);
  }
}

TEST_F(FrameTest, DisabledModuleCopiesNearChannelZero) {
  StartEf();
  ef_.Enable(false);
  Stream near(2, 320), far(1, 320), primary(1, 320), lec(1, 320), nr(1, 200);
  near.Ramp(320);
  far.Ramp(320);
  // A non-zero fill makes the later zero check meaningful: the module has to write the LEC output,
  // not just set its length.
  for (uint32_t i = 0; i < 320; ++i) lec.ch(0)[i] = 77;
  ASSERT_EQ(ef_.Process(&near, &far, &primary, &lec, &nr), APMI_EOK);
  EXPECT_TRUE(FakeLib::Get().process_samples.empty());
  EXPECT_EQ(primary.Samples(), 320u);
  EXPECT_EQ(std::memcmp(primary.ch(0), near.ch(0), 640), 0);
  EXPECT_EQ(lec.Samples(), 320u);
  EXPECT_EQ(lec.ch(0)[319], 0);
  // NR has room for 200 samples only: counted, and filled as far as it goes.
  EXPECT_EQ(nr.Samples(), 200u);
  EXPECT_EQ(ef_.As<vx::fe::Instance>()->insufficient_outputs, 1u);
  EXPECT_TRUE(trfw::HasLog(
      "TqrA RADU : Insufficient NR output buffer size received 400. debug counter = 1"));
}

TEST_F(FrameTest, EndOfStreamIsZeroPaddedToAFrame) {
  for (bool far_port : {false, true}) {
    SCOPED_TRACE(far_port);
    // SetUp ran only once for this test, so the second pass needs its own reset to start without
    // the first pass's calls and logs.
    trfw::ResetAll();
    Session real(apmi_sonvyre_ef_init, 1232);
    ASSERT_EQ(real.Init(), APMI_EOK);
    Session s(apmi_sonvyre_ef_init, 1232);
    FakeModule fake(real, s);
    ASSERT_EQ(fake.Init(), APMI_EOK);
    s.Start(16000, 2, far_port, 3);
    Stream near(2, 320), far(1, 320), primary(1, 320);
    near.Ramp(100);
    far.Ramp(100);
    for (uint32_t i = 100; i < 320; ++i) near.ch(0)[i] = far.ch(0)[i] = 99;  // stale samples
    near.SetMetadataVersion();
    near.data()->flags |= APMI_FLAG_END_OF_STREAM;
    trfw::AddMetadata(&near.data()->metadata_list_ptr, APMI_MD_ID_EOS, 100);
    ASSERT_EQ(s.Process(&near, far_port ? &far : nullptr, &primary), APMI_EOK);
    // The library sees 320 samples although 100 arrived. The zero at index 319 below shows that
    // padding replaced the stale 99 in the input buffer itself.
    EXPECT_EQ(FakeLib::Get().process_samples, std::vector<uint32_t>{320});
    EXPECT_EQ(near.ch(0)[319], 0);
    if (far_port) {
      EXPECT_EQ(far.ch(0)[319], 0);
    }
    EXPECT_EQ(near.Samples(), 100u);  // consumed as it arrived
    // End of stream reaches the output, trimmed to the end-of-stream offset.
    EXPECT_TRUE(primary.data()->flags & APMI_FLAG_END_OF_STREAM);
    EXPECT_TRUE(primary.data()->flags & APMI_FLAG_END_OF_FRAME);
    EXPECT_FALSE(near.data()->flags & APMI_FLAG_END_OF_STREAM);
    EXPECT_EQ(primary.Samples(), 100u);
    EXPECT_TRUE(trfw::HasLog("sonvyre_cmn: EOF & EOS are propagated from primary port."));
    EXPECT_EQ(s.md.last_records.size(), 2u);
    // 640 bytes is a full 320-sample frame, although only 200 bytes arrived and only 200 remain in
    // the output after trimming.
    EXPECT_EQ(s.md.last_records[0].length, 640u);
    EXPECT_EQ(s.md.last_records[1].length, 0u);
    trfw::FreeMetadataList(&primary.data()->metadata_list_ptr);
  }
}

TEST_F(FrameTest, EndOfStreamOffsetPastTheOutputDoesNotGrowIt) {
  StartEf(false);
  Stream near(2, 320), primary(1, 320);
  near.Ramp(320);
  near.SetMetadataVersion();
  near.data()->flags |= APMI_FLAG_END_OF_STREAM;
  // The offset counts samples, as the trim to 100 in the previous test shows. 5000 lies far past
  // the 320-sample output, so the length has to stay at the buffer's maximum.
  trfw::AddMetadata(&near.data()->metadata_list_ptr, APMI_MD_ID_EOS, 5000);
  ASSERT_EQ(ef_.Process(&near, nullptr, &primary), APMI_EOK);
  EXPECT_EQ(primary.buf(0).actual_data_len, primary.buf(0).max_data_len);
  trfw::FreeMetadataList(&primary.data()->metadata_list_ptr);
}

TEST_F(FrameTest, UnequalNearAndFarStopTheCall) {
  StartEf();
  // The sizes are compared call by call, not for the whole input. The first call takes 320 from
  // each side; then 320 near and 318 far samples are left, which stops the loop while Process
  // still succeeds.
  Stream near(2, 640), far(1, 638), primary(1, 640);
  near.Ramp(640);
  far.Ramp(638);
  ASSERT_EQ(ef_.Process(&near, &far, &primary), APMI_EOK);
  EXPECT_EQ(FakeLib::Get().process_samples, std::vector<uint32_t>{320});
  EXPECT_TRUE(
      trfw::HasLog("TqrA RADU module requires same number of samples at near (320) and far (318)"));
  EXPECT_EQ(primary.Samples(), 320u);  // what the first call produced
}

TEST_F(FrameTest, WithoutFarPortTheLibraryGetsZeros) {
  StartEf(false);
  Stream near(2, 320), primary(1, 320);
  near.Ramp(320);
  ASSERT_EQ(ef_.Process(&near, nullptr, &primary), APMI_EOK);
  const sonvyre_in_desc_t& in = ef_.As<vx::fe::Instance>()->in_desc;
  const apmi_sonvyre_cmn_t& c = Cmn(ef_);
  ASSERT_NE(c.far_zero.ptr, nullptr);
  // Both far pointers share one zero buffer of 640 bytes, a frame of 320 two-byte samples, while
  // the library is still told there is one far channel.
  EXPECT_EQ(in.ptrs[4], c.far_zero.ptr);
  EXPECT_EQ(in.ptrs[5], c.far_zero.ptr);
  EXPECT_EQ(c.far_zero.size, 640u);
  EXPECT_EQ(Lib(ef_).io.far_channels, 1u);
}

TEST_F(FrameTest, OutputsAreNeverWrittenPastTheirEnd) {
  StartEf();
  Stream near(2, 960), far(1, 960), primary(1, 330), lec(1, 330), nr(1, 330);
  near.Ramp(960);
  far.Ramp(960);
  for (Stream* o : {&primary, &lec, &nr}) {
    // The limit is lowered on the buffer while its memory still holds 330 samples, so a write past
    // the end lands in samples 320 to 329, where the test can see it. After one frame no output
    // has room, and 960 - 320 = 640 near samples stay unprocessed.
    o->buf(0).max_data_len = 640;  // one frame; the rest of the memory is a canary
    for (uint32_t i = 320; i < 330; ++i) o->ch(0)[i] = 0x5A5A;
  }
  ASSERT_EQ(ef_.Process(&near, &far, &primary, &lec, &nr), APMI_EOK);
  EXPECT_EQ(FakeLib::Get().process_samples, std::vector<uint32_t>{320});
  for (Stream* o : {&primary, &lec, &nr}) {
    EXPECT_EQ(o->Samples(), 320u);
    for (uint32_t i = 320; i < 330; ++i) EXPECT_EQ(o->ch(0)[i], 0x5A5A);
  }
  EXPECT_TRUE(trfw::HasLog("TqrA RADU : output buffers full, 640 near samples not processed"));
}

TEST_F(FrameTest, AnUndersizedOutputCopiesThroughAndBsReportsIt) {
  StartEf();
  // 300 samples are 600 bytes, below the 640 of one frame. EF copies through what fits and returns
  // success, whereas BS returns a failure for the same buffer.
  Stream near(2, 320), far(1, 320), primary(1, 300);
  near.Ramp(320);
  far.Ramp(320);
  ASSERT_EQ(ef_.Process(&near, &far, &primary), APMI_EOK);
  EXPECT_TRUE(FakeLib::Get().process_samples.empty());
  EXPECT_EQ(primary.Samples(), 300u);
  EXPECT_TRUE(trfw::HasLog(
      "TqrA RADU : Insufficient Primary output buffer size received 600. debug counter = 1"));

  Session bs(apmi_sonvyre_bs_init, 1220);
  ASSERT_EQ(bs.Init(), APMI_EOK);
  bs.Start(16000, 2, true, 3);
  near.Ramp(320);
  far.Ramp(320);
  EXPECT_EQ(bs.Process(&near, &far, &primary), APMI_EFAILED);
  EXPECT_TRUE(trfw::HasLog(
      "Tqr VOZE : Insufficient Primary output buffer size received 600. debug counter = 1"));
}

TEST_F(FrameTest, PartialInputWithEndOfFrameIsDroppedWithItsMetadata) {
  StartEf();
  Stream near(2, 320), far(1, 320), primary(1, 320);
  near.Ramp(100);
  far.Ramp(100);
  // 100 samples do not make a frame, and without an end-of-stream flag they are not padded. The
  // input's metadata and its end-of-frame flag must go with them.
  near.data()->flags |= APMI_FLAG_END_OF_FRAME;
  trfw::AddMetadata(&near.data()->metadata_list_ptr, 7, 0);
  EXPECT_EQ(ef_.Process(&near, &far, &primary), APMI_EOK);
  EXPECT_TRUE(trfw::HasLog("Dropping partial input (100 samples) with eof (no EOS)"));
  EXPECT_TRUE(FakeLib::Get().process_samples.empty());
  EXPECT_EQ(near.data()->metadata_list_ptr, nullptr);
  EXPECT_EQ(ef_.md.drops, 1);
  EXPECT_FALSE(near.data()->flags & APMI_FLAG_END_OF_FRAME);
}

TEST_F(FrameTest, TimestampsAreShiftedByTheReportedDelay) {
  StartEf();
  uint32_t delay = Cmn(ef_).last_delay;
  // With a delay of 0 the shifted and unshifted timestamps would be equal, and the checks below
  // would prove nothing.
  ASSERT_GT(delay, 0u);
  Stream near(2, 320), far(1, 320), primary(1, 320), lec(1, 320), nr(1, 320);
  near.Ramp(320);
  far.Ramp(320);
  near.data()->flags |= APMI_FLAG_TIMESTAMP_VALID;
  near.data()->timestamp = 1000000;
  ASSERT_EQ(ef_.Process(&near, &far, &primary, &lec, &nr), APMI_EOK);
  for (Stream* o : {&primary, &lec, &nr}) {
    EXPECT_TRUE(o->data()->flags & APMI_FLAG_TIMESTAMP_VALID);
    EXPECT_EQ(o->data()->timestamp, 1000000 - static_cast<int64_t>(delay));
  }

  Session bs(apmi_sonvyre_bs_init, 1220);
  ASSERT_EQ(bs.Init(), APMI_EOK);
  bs.Start(16000, 2, true, 3);
  // A new stream is needed because the EF run has already set the valid flag on the first LEC
  // stream.
  Stream lec2(1, 320);
  near.Ramp(320);
  far.Ramp(320);
  ASSERT_EQ(bs.Process(&near, &far, &primary, &lec2), APMI_EOK);
  EXPECT_FALSE(lec2.data()->flags & APMI_FLAG_TIMESTAMP_VALID);  // BS: primary only
}

TEST_F(FrameTest, ModuleWithoutAFormatCopiesThroughInsteadOfLooping) {
  // No media format is set, so a sampling rate of 0 would give a frame size of 0 and a loop that
  // never uses up its input. No FakeModule is in place here, hence the call count is read from the
  // stub library.
  ASSERT_EQ(ef_.Init(), APMI_EOK);
  ef_.OpenPorts(false, 1);
  ef_.Enable(true);
  Stream near(2, 320), primary(1, 320);
  near.Ramp(320);
  ASSERT_EQ(ef_.Process(&near, nullptr, &primary), APMI_EOK);
  EXPECT_EQ(primary.Samples(), 320u);
  EXPECT_EQ(Lib(ef_).process_calls, 0u);
}

TEST_F(FrameTest, ClosedOutputsGetNoPointer) {
  StartEf(true, 3);
  Stream near(2, 320), far(1, 320), primary(1, 320), lec(1, 320), nr(1, 320);
  near.Ramp(320);
  far.Ramp(320);
  // The first call, with all outputs open, leaves a LEC pointer in the descriptor. After the port
  // closes it must be overwritten with null, or the library would write to a stream no longer
  // passed in.
  ASSERT_EQ(ef_.Process(&near, &far, &primary, &lec, &nr), APMI_EOK);
  ASSERT_EQ(ef_.PortOp(false, 4, {{APMI_SONVYRE_PORT_LEC_OUT, 1}}), APMI_EOK);
  near.Ramp(320);
  far.Ramp(320);
  ASSERT_EQ(ef_.Process(&near, &far, &primary, nullptr, &nr), APMI_EOK);
  const sonvyre_out_desc_t& out = ef_.As<vx::fe::Instance>()->out_desc;
  EXPECT_NE(out.primary, nullptr);
  EXPECT_EQ(out.lec, nullptr);
  EXPECT_NE(out.nr, nullptr);
}

TEST_F(FrameTest, NnKeepsTheAcceleratorInLowPowerOnlyAroundLibraryCalls) {
  Session nn(apmi_sonvyre_nn_init, 824);
  ASSERT_EQ(nn.Init(), APMI_EOK);
  nn.Start(16000, 1, true, 3);
  Stream near(1, 640), far(1, 640), primary(1, 640);
  near.Ramp(640);
  far.Ramp(640);
  size_t before = trfw::Npx().sets.size();
  ASSERT_EQ(nn.Process(&near, &far, &primary), APMI_EOK);
  std::vector<uint32_t> modes;
  for (size_t i = before; i < trfw::Npx().sets.size(); ++i) {
    if (trfw::Npx().sets[i].prop_id == NPX_UTIL_PROP_MLA_CONFIGURE_LOW_POWER_MODES) {
      modes.push_back(trfw::Npx().sets[i].words[0]);
    }
  }
  // The last write is 0, so the setting does not outlast the Process call. Counting from the
  // baseline leaves out properties set while the module was starting.
  EXPECT_EQ(modes, (std::vector<uint32_t>{1, 1, 0}));
}

TEST_F(FrameTest, RoriraLibraryErrorEndsTheLoopButNotTheCall) {
  Session real(apmi_rorira_v2_init, 816);
  ASSERT_EQ(real.Init(), APMI_EOK);
  Session s(apmi_rorira_v2_init, 816);
  FakeModule fake(real, s);
  ASSERT_EQ(fake.Init(), APMI_EOK);
  s.Start(16000, 1, true, 3);
  FakeLib::Get().process_result = 5;
  // Cleared after Start, so the id searched for below can only come from the Process call.
  FakeLib::Get().get_ids.clear();
  Stream near(1, 320), far(1, 320), primary(1, 320);
  near.Ramp(320);
  far.Ramp(320);
  ASSERT_EQ(s.Process(&near, &far, &primary), APMI_EOK);
  // 320 samples would make two calls of 160. The first one's error ends the loop, so the second is
  // never made, yet Process returns success.
  EXPECT_EQ(FakeLib::Get().process_samples, std::vector<uint32_t>{160});  // 10 ms frames
  EXPECT_TRUE(trfw::HasLog("Tqr rorira process Error = 5 "));
  // Post-processing still asked for the mute-detection report.
  EXPECT_NE(std::find(FakeLib::Get().get_ids.begin(), FakeLib::Get().get_ids.end(),
                      SONVYRE_PID_MUTE_DET_FLAG),
            FakeLib::Get().get_ids.end());
}

TEST_F(FrameTest, MuteDetectionValuesAreKeptOnceRegistered) {
  StartEf();
  apmi_sonvyre_cmn_t& c = Cmn(ef_);
  // The library's values as scripted answers: the EF library reports those of
  // its own mute detector.
  const int16_t values[6] = {1, 2, 5, 4, 3, 9};
  Bytes answer(sizeof(values));
  std::memcpy(answer.data(), values, sizeof(values));
  FakeLib::Get().answers[SONVYRE_PID_MUTE_DET_PARAMS] = answer;
  uint32_t flag = 1;
  // The flag goes straight to the library, bypassing the module's own parameter handling.
  c.lib_api->set_param(c.lib_handle, SONVYRE_PID_MUTE_DET_FLAG, &flag, sizeof(flag));
  Stream near(2, 320), far(1, 320), primary(1, 320);
  near.Ramp(320);
  far.Ramp(320);
  ASSERT_EQ(ef_.Process(&near, &far, &primary), APMI_EOK);
  // The log prints the fourth and fifth values in swapped order, 3 before 4, while the kept array
  // below stays in library order.
  EXPECT_TRUE(trfw::HasLog("mute_detection params: 1 2 5 3 4 9"));
  EXPECT_EQ(c.mute_values[2], 0);  // not registered yet

  vx::testing::PropList reg;
  reg.Add(APMI_PROP_ID_REGISTER_EVENT, Words(0, 1));
  ef_.SetProps(reg);
  near.Ramp(320);
  far.Ramp(320);
  ASSERT_EQ(ef_.Process(&near, &far, &primary), APMI_EOK);
  // The kept values were still 0, so the third value (5) and the sixth (9) both count as changes.
  EXPECT_TRUE(trfw::HasLog("mic break params changed from library. mic_break(5)"));
  EXPECT_TRUE(trfw::HasLog("mute det params changed from library. mute_det(9)"));
  EXPECT_EQ(std::vector<uint16_t>(c.mute_values, c.mute_values + 6),
            (std::vector<uint16_t>{1, 2, 5, 4, 3, 9}));
}

// --------------------------------------------------------------- neural model

TEST_F(FrameTest, EfModelIsCopiedIntoAlignedMemoryTheModuleOwns) {
  ASSERT_EQ(ef_.Init(), APMI_EOK);
  // Taken after Init, so the baseline already includes the library memory. That is why a loaded
  // model gives live + 1 and End, which frees both, gives live - 1.
  size_t live = trfw::LiveAllocations();
  Bytes bytes(64);
  uint32_t sum = 0;
  // The sum adds the stored byte, after it has wrapped to 8 bits: i = 37 gives 259, which is
  // stored and added as 3.
  for (size_t i = 0; i < bytes.size(); ++i) sum += bytes[i] = static_cast<uint8_t>(i * 7);
  {
    // The header is three words, 12 bytes; the second is the model's offset after the header and
    // the third its size. Here the model starts at byte 12 + 4 = 16.
    Bytes payload = Cat(Cat(Words(0, 4, 64), Bytes(4, 0xEE)), bytes);  // model after 4 bytes
    vx::testing::GuardedPayload guarded(payload);
    apmi_buf_t buf = guarded.Buf();
    ASSERT_EQ(ef_.me()->vtbl_ptr->set_param(ef_.me(), 0x080011D8, nullptr, &buf), APMI_EOK);
    const auto* model = static_cast<const int8_t*>(Lib(ef_).model);
    EXPECT_TRUE(model < buf.data_ptr || model >= buf.data_ptr + buf.actual_data_len);
  }  // the caller's payload is gone; the library's model is not
  EXPECT_EQ(reinterpret_cast<uintptr_t>(Lib(ef_).model) % 16, 0u);
  EXPECT_EQ(Lib(ef_).model_size, 64u);
  uint32_t now = 0;
  for (uint32_t i = 0; i < 64; ++i) now += static_cast<const uint8_t*>(Lib(ef_).model)[i];
  EXPECT_EQ(now, sum);
  EXPECT_EQ(Cmn(ef_).reset_pending, 1);
  EXPECT_EQ(trfw::LiveAllocations(), live + 1);
  ASSERT_EQ(ef_.SetParam(0x080011D8, Cat(Words(0, 0, 64), bytes)), APMI_EOK);
  EXPECT_EQ(trfw::LiveAllocations(), live + 1);                   // the earlier copy went
  EXPECT_EQ(ef_.SetParam(0x080011D8, Words(0, 0, 0)), APMI_EOK);  // size 0: skipped
  EXPECT_TRUE(trfw::HasLog("TqrA RADU skipping model set as model size is 0"));
  ef_.End();
  EXPECT_EQ(trfw::LiveAllocations(), live - 1);  // the model copy and the library memory
}

TEST_F(FrameTest, NnModelCopiesAndFailures) {
  Session real(apmi_sonvyre_nn_init, 824);
  ASSERT_EQ(real.Init(), APMI_EOK);
  Session s(apmi_sonvyre_nn_init, 824);
  FakeModule fake(real, s);
  ASSERT_EQ(fake.Init(), APMI_EOK);
  size_t live = trfw::LiveAllocations();
  // In the NN header the first word is the alignment, checked as 64 below. The offset of 1 puts
  // the model at byte 13, so it cannot be used in place and needs an aligned copy.
  Bytes model = Cat(Words(64, 1, 100), Bytes(101, 3));  // the model at an odd offset
  ASSERT_EQ(s.SetParam(0x080011D4, model), APMI_EOK);
  ASSERT_EQ(s.SetParam(0x080011D4, model), APMI_EOK);
  EXPECT_EQ(trfw::LiveAllocations(), live + 1);  // one copy
  EXPECT_EQ(reinterpret_cast<uintptr_t>(Lib(s).model) % 64, 0u);
  EXPECT_EQ(Cmn(s).model_size, 100u);
  EXPECT_EQ(Cmn(s).model_loaded, 1);

  // No memory for a copy: refused, the library keeps the model it has.
  const void* kept = Lib(s).model;
  trfw::FailAllocations(0, 1);
  EXPECT_EQ(s.SetParam(0x080011D4, model), APMI_EFAILED);
  EXPECT_EQ(Lib(s).model, kept);
  // The library refuses: its model stays, the new copy goes.
  FakeLib::Get().fail_set[0x27] = 1;
  EXPECT_EQ(s.SetParam(0x080011D4, model), APMI_EFAILED);
  EXPECT_TRUE(trfw::HasLog("apmi_sonvyre_cmn_set_param failed while setting pid 39 with result 1"));
  EXPECT_EQ(Lib(s).model, kept);
  EXPECT_EQ(trfw::LiveAllocations(), live + 1);
  s.End();
  EXPECT_EQ(trfw::LiveAllocations(), live - 1);  // the model copy and the library memory
}

TEST_F(FrameTest, AcceleratorUsageSetsClientInfoAndUsage) {
  ASSERT_EQ(ef_.Init(), APMI_EOK);
  size_t before = trfw::Npx().sets.size();
  ASSERT_EQ(ef_.SetParam(APMI_SONVYRE_PARAM_MLA_USAGE, Words(1)), APMI_EOK);
  // Stops the test before the two entries are indexed. One parameter makes two property writes,
  // client info first and usage second; a failure of the second fails the whole SetParam.
  ASSERT_EQ(trfw::Npx().sets.size(), before + 2);
  EXPECT_EQ(trfw::Npx().sets[before].words, (std::vector<uint32_t>{10, 200}));
  EXPECT_EQ(trfw::Npx().sets[before + 1].prop_id, NPX_UTIL_PROP_MLA_USAGE);
  trfw::NpxFailSetProperty(NPX_UTIL_PROP_MLA_USAGE, 0x11);
  EXPECT_EQ(ef_.SetParam(APMI_SONVYRE_PARAM_MLA_USAGE, Words(1)), APMI_EFAILED);
  EXPECT_TRUE(trfw::HasLog("Set NPX_UTIL_PROP_MLA_USAGE failed, result:0x11"));
}

}  // namespace
