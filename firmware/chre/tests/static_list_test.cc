// Two built-in nanoapps from the static list on one event loop: A's one-shot
// timer leads to an event from A to B.

#include <cstdint>

#include "chre.h"
#include "chre/core/event_loop_manager.h"
#include "chre/platform/static_nanoapps.h"
#include "chre_test/firmware_doubles.h"
#include "chre_test/runtime.h"
#include "chre_test/test_nanoapp.h"
#include "gtest/gtest.h"

namespace {

// Loads two nanoapps through the static list and follows one chain between them: A sets a timer in
// its start function, the timer event makes A send a heap block to B, and the free callback
// returns that block. Both nanoapps and the callback write what they see into one shared record,
// which the test reads after each step of virtual time.
constexpr uint64_t kAppIdA = 0x476F6F6400000A01;
constexpr uint64_t kAppIdB = 0x476F6F6400000B02;
constexpr uint16_t kPingEvent = 0x8100;
constexpr uint64_t kTenMs = 10'000'000;
// Only the address counts: it comes back as the timer event's data and tells A that the event is
// for this timer.
const int kTimerCookie = 7;

struct Observed {
  uint32_t a_instance = 0;
  uint32_t b_instance = 0;
  uint32_t timer = CHRE_TIMER_INVALID;
  int pings = 0;
  uint32_t ping_sender = 0;
  uint32_t ping_payload = 0;
  int frees = 0;
  uint32_t free_context_instance = 0;
} g;

// Runs once B has had the event; until then the block must stay allocated, because B reads the
// payload from it.
void FreePing(uint16_t /*type*/, void* data) {
  ++g.frees;
  // The free callback runs in the sender's context.
  g.free_context_instance = chreGetInstanceId();
  chreHeapFree(data);
}

chre_test::TestNanoapp gNanoappA(
    "A", kAppIdA,
    [] {
      g.a_instance = chreGetInstanceId();
      g.timer = chreTimerSet(kTenMs, &kTimerCookie, /*oneShot=*/true);
      return g.timer != CHRE_TIMER_INVALID;
    },
    [](uint32_t, uint16_t type, const void* data) {
      if (type != CHRE_EVENT_TIMER || data != &kTimerCookie) return;
      chreNanoappInfo info;
      // Looked up when the timer fires and not at A's start, since B is loaded after A and would
      // not be found yet.
      ASSERT_TRUE(chreGetNanoappInfoByAppId(kAppIdB, &info));
      auto* payload = static_cast<uint32_t*>(chreHeapAlloc(sizeof(uint32_t)));
      ASSERT_NE(payload, nullptr);
      *payload = 0xC0FFEE;
      EXPECT_TRUE(chreSendEvent(kPingEvent, payload, FreePing, info.instanceId));
    });

chre_test::TestNanoapp gNanoappB(
    "B", kAppIdB,
    [] {
      g.b_instance = chreGetInstanceId();
      return true;
    },
    [](uint32_t sender, uint16_t type, const void* data) {
      if (type != kPingEvent) return;
      ++g.pings;
      g.ping_sender = sender;
      g.ping_payload = *static_cast<const uint32_t*>(data);
    });

chre::UniquePtr<chre::Nanoapp> LoadA() { return vek::chre::Load(gNanoappA); }
chre::UniquePtr<chre::Nanoapp> LoadB() { return vek::chre::Load(gNanoappB); }

}  // namespace

namespace chre {
// The order decides the instance ids: A is loaded first and gets 1, B gets 2.
StaticNanoappInitFunction* const kStaticNanoappList[] = {LoadA, LoadB};
const size_t kStaticNanoappCount = 2;
}  // namespace chre

namespace {

TEST(StaticNanoappListTest, TimerOfOneNanoappLeadsToAnEventForTheOther) {
  chre_test::Runtime runtime;
  runtime.Start([] { chre::loadStaticNanoapps(); });
  ASSERT_EQ(runtime.loop().getNanoappCount(), 2u);
  EXPECT_EQ(g.a_instance, 1u);
  EXPECT_EQ(g.b_instance, 2u);
  ASSERT_NE(g.timer, CHRE_TIMER_INVALID);

  // Stops at 9 ms, one short of the timer; the next step goes on to 11 ms.
  runtime.AdvanceBy(kTenMs - 1'000'000);
  EXPECT_EQ(g.pings, 0);

  // The steady timer fires on the tick after the 10 ms have passed.
  runtime.AdvanceBy(2'000'000);
  EXPECT_EQ(g.pings, 1);
  EXPECT_EQ(g.ping_sender, g.a_instance);
  EXPECT_EQ(g.ping_payload, 0xC0FFEEu);
  EXPECT_EQ(g.frees, 1);
  EXPECT_EQ(g.free_context_instance, g.a_instance);

  // One-shot: nothing more, and the heap block is back.
  runtime.AdvanceBy(10 * kTenMs);
  EXPECT_EQ(g.pings, 1);
  EXPECT_EQ(g.frees, 1);
  EXPECT_EQ(runtime.manager().getMemoryManager().getAllocationCount(), 0u);
  // A one-shot timer leaves the pool by itself once it has fired; A never cancels it.
  EXPECT_EQ(runtime.manager().getTimerPool().getNumNanoappTimers(), 0u);
}

}  // namespace
