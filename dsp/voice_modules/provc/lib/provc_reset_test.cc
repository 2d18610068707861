// The PRO VC module over its algorithm library through an algorithm reset:
// the adapter runs the data-memory cycle again, which starts the hold and
// the sector record afresh, and raises its callback; the front end's
// re-sent hold control (id 8) and sector record (id 0x100F) bring them back
// before the next frame.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "trfw/testing.h"
#include "voice/apmi_sonvyre_cmn.h"
#include "voice/vx_frontend.h"
#include "voice/vx_harness.h"
#include "voice/vx_module_entries.h"

namespace {

using namespace vx::testing;  // NOLINT: the test tools

apmi_sonvyre_cmn_t& Cmn(Session& s) { return s.As<vx::fe::Instance>()->cmn; }

apmi_result_t SetLib(apmi_sonvyre_cmn_t* cmn, int32_t lib_id, Bytes payload) {
  apmi_buf_t buf{reinterpret_cast<int8_t*>(payload.data()), static_cast<uint32_t>(payload.size()),
                 static_cast<uint32_t>(payload.size())};
  return apmi_sonvyre_cmn_set_param(cmn, 0, nullptr, &buf, lib_id);
}

Bytes GetLib(apmi_sonvyre_cmn_t* cmn, int32_t lib_id, uint32_t size) {
  Bytes out(size, 0);
  apmi_buf_t buf{reinterpret_cast<int8_t*>(out.data()), 0, size};
  EXPECT_EQ(apmi_sonvyre_cmn_get_param(cmn, 0, nullptr, &buf, lib_id), APMI_EOK);
  out.resize(buf.actual_data_len);
  return out;
}

// What the front end holds and sends again after every reset.
struct Held {
  apmi_sonvyre_cmn_t* cmn = nullptr;
  Bytes hold;
  Bytes sectors;
  int resends = 0;
};
Held g_held;

apmi_result_t Resend(void* context, apmi_sonvyre_event_id_t id, apmi_sonvyre_event_info_t* info) {
  EXPECT_EQ(context, g_held.cmn);
  EXPECT_EQ(id, 0u);
  EXPECT_EQ(info->param_id, APMI_SONVYRE_PARAM_RESET_EVENT);
  ++g_held.resends;
  EXPECT_EQ(SetLib(g_held.cmn, 8, g_held.hold), APMI_EOK);
  EXPECT_EQ(SetLib(g_held.cmn, 0x100F, g_held.sectors), APMI_EOK);
  return APMI_EOK;
}

TEST(ProvcReset, ResentHoldAndSectorsOutliveTheRebuild) {
  trfw::ResetAll();
  Session s(apmi_sonvyre_pro_vc_init, 1272);
  ASSERT_EQ(s.Init(), APMI_EOK);
  // The tuning: the default feature word with the multi-microphone stage and
  // its core (the direction state that holds the sectors).
  Bytes general(28, 0);
  const uint32_t features = 812u | (1u << 23) | (1u << 28);
  std::memcpy(general.data(), &features, 4);
  ASSERT_EQ(s.SetParam(0x8001076, general), APMI_EOK);
  ASSERT_EQ(s.Start(16000, 3, true, 3), APMI_EOK);
  apmi_sonvyre_cmn_t* cmn = &Cmn(s);
  PropList reset;
  reset.Add(APMI_PROP_ID_ALGORITHMIC_RESET, {});
  ASSERT_EQ(s.SetProps(reset), APMI_EOK);
  ASSERT_NE(cmn->data_mem.ptr, nullptr);

  // Hold control 2 and a sector record with its own starts, sector 1 off.
  Bytes sectors(28, 0);
  const int16_t starts[4] = {20, 100, 200, 300};
  for (int k = 0; k < 4; ++k) {
    std::memcpy(sectors.data() + 2 * k, &starts[k], 2);
    sectors[16 + k] = k == 1 ? 0 : 1;
  }
  ASSERT_EQ(SetLib(cmn, 8, Words(2)), APMI_EOK);
  ASSERT_EQ(SetLib(cmn, 0x100F, sectors), APMI_EOK);
  const Bytes held = GetLib(cmn, 0x100F, 28);
  ASSERT_EQ(held.size(), 28u);
  EXPECT_EQ(held[17], 0);

  // A reset without the re-send: both start afresh.
  ASSERT_EQ(s.SetProps(reset), APMI_EOK);  // the sets above asked for it
  EXPECT_EQ(GetLib(cmn, 8, 4), Words(1));
  EXPECT_NE(GetLib(cmn, 0x100F, 28), held);

  // With the front end re-sending what it holds, on the adapter's callback.
  g_held = {cmn, Words(2), sectors, 0};
  cmn->cb = &Resend;
  cmn->cb_context = cmn;
  ASSERT_EQ(SetLib(cmn, 8, Words(1)), APMI_EOK);  // anything that asks for a reset
  ASSERT_EQ(s.SetProps(reset), APMI_EOK);
  EXPECT_EQ(g_held.resends, 1);
  EXPECT_EQ(GetLib(cmn, 8, 4), Words(2));
  EXPECT_EQ(GetLib(cmn, 0x100F, 28), held);

  // Frames run on the restored state and leave it as it was.
  Stream near(3, 320), far(1, 320), primary(1, 320), lec(1, 320), nr(1, 320);
  for (int f = 0; f < 5; ++f) {
    near.Ramp(320, 320u * f);
    far.Ramp(320, 320u * f);
    ASSERT_EQ(s.Process(&near, &far, &primary, &lec, &nr), APMI_EOK);
  }
  EXPECT_EQ(GetLib(cmn, 8, 4), Words(2));
  // The re-sent sets asked for no further reset: one rebuild, one re-send.
  EXPECT_EQ(g_held.resends, 1);
  EXPECT_EQ(cmn->reset_pending, 0);
  const Bytes after = GetLib(cmn, 0x100F, 28);
  EXPECT_EQ(Bytes(after.begin() + 16, after.end()), Bytes(held.begin() + 16, held.end()));
  s.End();
}

// Once the first frame has run the pending reset (the data memory and the
// scratch hand-over, 0x200D), frames make no heap call and hold no more
// blocks, with the default tuning and with the multi-microphone core on.
TEST(ProvcReset, FramesAfterTheScratchHandOverUseNoHeap) {
  for (const bool core : {false, true}) {
    SCOPED_TRACE(core ? "core" : "default");
    trfw::ResetAll();
    Session s(apmi_sonvyre_pro_vc_init, 1272);
    ASSERT_EQ(s.Init(), APMI_EOK);
    if (core) {
      Bytes general(28, 0);
      const uint32_t features = 812u | (1u << 23) | (1u << 28);
      std::memcpy(general.data(), &features, 4);
      ASSERT_EQ(s.SetParam(0x8001076, general), APMI_EOK);
    }
    ASSERT_EQ(s.Start(16000, 3, true, 3), APMI_EOK);
    Stream near(3, 320), far(1, 320), primary(1, 320), lec(1, 320), nr(1, 320);
    uint64_t calls = 0;
    size_t live = 0;
    for (int f = 0; f < 8; ++f) {
      near.Ramp(320, 320u * f);
      far.Ramp(320, 320u * f);
      ASSERT_EQ(s.Process(&near, &far, &primary, &lec, &nr), APMI_EOK);
      if (f == 0) {
        ASSERT_NE(Cmn(s).scratch_mem.ptr, nullptr);
        calls = trfw::AllocationCalls();
        live = trfw::LiveAllocations();
      }
    }
    EXPECT_EQ(trfw::AllocationCalls(), calls);
    EXPECT_EQ(trfw::LiveAllocations(), live);
    s.End();
  }
}

}  // namespace
