#include <atomic>
#include <thread>
#include <vector>

#include "cmsis_core.h"
#include "gtest/gtest.h"
#include "hostsim/clock.h"
#include "hostsim/interrupts.h"

namespace {

class HostsimTest : public ::testing::Test {
 protected:
  void SetUp() override {
    hostsim::VirtualClock::Get().Reset();
    hostsim::ResetInterrupts();
    order.clear();
  }
  static inline std::vector<int> order;
};

TEST_F(HostsimTest, AlarmsFireInDeadlineThenArmingOrder) {
  auto& clock = hostsim::VirtualClock::Get();
  std::vector<std::pair<int, uint64_t>> fired;
  auto a = clock.CreateAlarm([&] { fired.push_back({0, clock.Now()}); });
  auto b = clock.CreateAlarm([&] { fired.push_back({1, clock.Now()}); });
  auto c = clock.CreateAlarm([&] { fired.push_back({2, clock.Now()}); });
  clock.SetAlarm(b, 100);
  clock.SetAlarm(a, 50);
  clock.SetAlarm(c, 100);
  clock.AdvanceBy(99);
  ASSERT_EQ(fired.size(), 1u);
  clock.AdvanceBy(10);
  ASSERT_EQ(fired.size(), 3u);
  EXPECT_EQ(fired[0], (std::pair<int, uint64_t>{0, 50}));
  EXPECT_EQ(fired[1], (std::pair<int, uint64_t>{1, 100}));
  EXPECT_EQ(fired[2], (std::pair<int, uint64_t>{2, 100}));
  EXPECT_EQ(clock.Now(), 109u);
}

TEST_F(HostsimTest, AlarmRearmedFromItsCallbackFiresAgainWithinOneAdvance) {
  auto& clock = hostsim::VirtualClock::Get();
  int count = 0;
  hostsim::VirtualClock::AlarmId id = 0;
  id = clock.CreateAlarm([&] {
    ++count;
    clock.SetAlarm(id, clock.Now() + 10);
  });
  clock.SetAlarm(id, 10);
  clock.AdvanceBy(55);
  EXPECT_EQ(count, 5);
  clock.CancelAlarm(id);
}

TEST_F(HostsimTest, WaitUntilReturnsOnceAnotherThreadAdvances) {
  auto& clock = hostsim::VirtualClock::Get();
  std::atomic<bool> done{false};
  std::thread waiter([&] {
    clock.WaitUntil(1000);
    done = true;
  });
  clock.AdvanceBy(999);
  EXPECT_FALSE(done.load());
  clock.AdvanceBy(1);
  waiter.join();
  EXPECT_TRUE(done.load());
}

std::vector<int> g_order;

void Handler5() {
  EXPECT_TRUE(hostsim::InInterruptContext());
  EXPECT_EQ(__get_IPSR(), 16u + 5u);
  g_order.push_back(5);
}
void Handler7() { g_order.push_back(7); }

TEST_F(HostsimTest, RaisedInterruptRunsAtOnceWhenEnabledAndUnmasked) {
  g_order.clear();
  hostsim::SetIrqHandler(5, &Handler5);
  hostsim::RaiseIrq(5);
  EXPECT_TRUE(g_order.empty()) << "disabled interrupt must stay pending";
  EXPECT_EQ(NVIC_GetPendingIRQ(5), 1u);
  NVIC_EnableIRQ(5);
  EXPECT_EQ(g_order, std::vector<int>{5});
  EXPECT_EQ(NVIC_GetPendingIRQ(5), 0u);
  EXPECT_FALSE(hostsim::InInterruptContext());
}

TEST_F(HostsimTest, MaskedInterruptsRunOnUnmaskInPriorityOrder) {
  g_order.clear();
  hostsim::SetIrqHandler(5, &Handler5);
  hostsim::SetIrqHandler(7, &Handler7);
  NVIC_SetPriority(5, 0x40);
  NVIC_SetPriority(7, 0x20);
  NVIC_EnableIRQ(5);
  NVIC_EnableIRQ(7);
  {
    hostsim::InterruptMask mask;
    hostsim::RaiseIrq(5);
    hostsim::RaiseIrq(7);
    EXPECT_TRUE(g_order.empty());
  }
  EXPECT_EQ(g_order, (std::vector<int>{7, 5}));
}

// Lines in every word of the pending bank, the last line among them: the most
// urgent priority first, the lower line first among equals; a disabled line
// stays pending, and runs once enabled.
TEST_F(HostsimTest, PendingLinesAcrossAllWordsRunByPriorityThenLine) {
  static std::vector<int> ran;
  ran.clear();
  struct Line {
    int irq;
    uint8_t priority;
  } const lines[] = {{143, 0x20}, {0, 0x60},  {95, 0x20}, {32, 0x40},
                     {31, 0x20},  {64, 0x60}, {127, 0x00}};
  auto handler = [] { ran.push_back(static_cast<int>(__get_IPSR()) - 16); };
  for (const Line& line : lines) {
    hostsim::SetIrqHandler(line.irq, handler);
    NVIC_SetPriority(static_cast<IRQn_Type>(line.irq), line.priority);
    NVIC_EnableIRQ(static_cast<IRQn_Type>(line.irq));
  }
  hostsim::SetIrqHandler(100, handler);
  {
    hostsim::InterruptMask mask;
    for (const Line& line : lines) hostsim::RaiseIrq(line.irq);
    hostsim::RaiseIrq(100);  // not enabled
    EXPECT_TRUE(ran.empty());
  }
  EXPECT_EQ(ran, (std::vector<int>{127, 31, 95, 143, 32, 0, 64}));
  EXPECT_TRUE(NVIC_GetPendingIRQ(static_cast<IRQn_Type>(100)));
  NVIC_EnableIRQ(static_cast<IRQn_Type>(100));
  EXPECT_EQ(ran.back(), 100);
  EXPECT_FALSE(NVIC_GetPendingIRQ(static_cast<IRQn_Type>(100)));
}

// A core asleep with interrupts masked waits for an enabled interrupt; a
// peripheral raising a disabled one meanwhile (an alarm on the clock's own
// thread) must go on, or time stops and the core never wakes.
TEST_F(HostsimTest, RaisingADisabledInterruptDoesNotWaitForAMaskingThread) {
  g_order.clear();
  hostsim::SetIrqHandler(5, &Handler5);
  std::atomic<bool> masked{false};
  std::atomic<bool> raised{false};
  std::thread core([&] {
    hostsim::InterruptMask mask;
    masked = true;
    while (!raised) std::this_thread::yield();
  });
  while (!masked) std::this_thread::yield();
  hostsim::RaiseIrq(5);  // returns while the other thread still masks
  raised = true;
  core.join();
  EXPECT_TRUE(g_order.empty());
  EXPECT_EQ(NVIC_GetPendingIRQ(5), 1u);
  NVIC_EnableIRQ(5);
  EXPECT_EQ(g_order, std::vector<int>{5});
}

// A core asleep with interrupts masked wakes for a pending interrupt, takes
// it as it unmasks and masks again at once to sleep on. The peripheral that
// raised the interrupt goes on once it has been taken; it must not queue
// for the mask behind a core that keeps it.
TEST_F(HostsimTest, RaiserGoesOnOnceASleepingCoreTookItsInterrupt) {
  hostsim::SetIrqHandler(5, &Handler5);
  NVIC_EnableIRQ(5);
  // Which thread wins the mask after the core unmasks is up to the host's
  // scheduler: a few rounds give a raiser that queues for it its chance to
  // be stuck.
  for (int round = 0; round < 20; ++round) {
    g_order.clear();
    std::atomic<bool> masked{false};
    std::atomic<bool> raiser_done{false};
    std::thread core([&] {
      {
        hostsim::InterruptMask mask;
        masked = true;
        while (NVIC_GetPendingIRQ(5) == 0) std::this_thread::yield();
      }                             // takes the interrupt here
      hostsim::InterruptMask mask;  // and sleeps on until the raiser has gone on
      while (!raiser_done) std::this_thread::yield();
    });
    while (!masked) std::this_thread::yield();
    hostsim::RaiseIrq(5);
    raiser_done = true;
    core.join();
    ASSERT_EQ(g_order, std::vector<int>{5}) << "round " << round;
    ASSERT_EQ(NVIC_GetPendingIRQ(5), 0u);
  }
}

TEST_F(HostsimTest, PrimaskDefersInterrupts) {
  g_order.clear();
  hostsim::SetIrqHandler(7, &Handler7);
  NVIC_EnableIRQ(7);
  __disable_irq();
  EXPECT_EQ(__get_PRIMASK(), 1u);
  NVIC_SetPendingIRQ(7);
  EXPECT_TRUE(g_order.empty());
  __enable_irq();
  EXPECT_EQ(g_order, std::vector<int>{7});
}

TEST_F(HostsimTest, AlarmRaisesInterruptOnAdvancingThread) {
  g_order.clear();
  auto& clock = hostsim::VirtualClock::Get();
  hostsim::SetIrqHandler(7, &Handler7);
  NVIC_EnableIRQ(7);
  auto id = clock.CreateAlarm([] { hostsim::RaiseIrq(7); });
  clock.SetAlarm(id, 32768);
  clock.AdvanceBy(32767);
  EXPECT_TRUE(g_order.empty());
  clock.AdvanceBy(1);
  EXPECT_EQ(g_order, std::vector<int>{7});
}

// An interrupt more urgent than the level another thread masks from runs at
// once (and may mask itself); a mask without a level, or priority masking
// off, holds it off until the holder unmasks.
TEST_F(HostsimTest, UrgentInterruptPreemptsOnlyALevelMaskWithPriorityMaskingOn) {
  static std::atomic<int> runs{0};
  hostsim::SetIrqHandler(7, [] {
    hostsim::MaskInterrupts(0x40);  // does not wait for the pre-empted holder
    ++runs;
    hostsim::UnmaskInterrupts(0x40);
  });
  NVIC_SetPriority(static_cast<IRQn_Type>(7), 0x30);
  NVIC_EnableIRQ(static_cast<IRQn_Type>(7));
  struct Case {
    uint32_t holder_masks_from;
    bool priority_masking;
    uint8_t priority;
    bool preempts;
  } const cases[] = {{0x40, true, 0x30, true},
                     {0x40, true, 0x40, false},
                     {0, true, 0x30, false},
                     {0x40, false, 0x30, false}};
  for (const Case& c : cases) {
    runs = 0;
    hostsim::SetPriorityMasking(c.priority_masking);
    NVIC_SetPriority(static_cast<IRQn_Type>(7), c.priority);
    std::atomic<bool> masked{false}, release{false};
    std::atomic<int> runs_while_masked{-1};
    std::thread holder([&] {
      hostsim::MaskInterrupts(c.holder_masks_from);
      masked = true;
      // Pre-empted: the handler has run by the time the raiser goes on;
      // held off: it stays pending until this thread unmasks.
      while (!release &&
             (c.preempts ? runs == 0 : NVIC_GetPendingIRQ(static_cast<IRQn_Type>(7)) == 0)) {
        std::this_thread::yield();
      }
      runs_while_masked = runs.load();
      hostsim::UnmaskInterrupts(c.holder_masks_from);
    });
    while (!masked) std::this_thread::yield();
    hostsim::RaiseIrq(7);
    release = true;
    holder.join();
    EXPECT_EQ(runs_while_masked.load(), c.preempts ? 1 : 0)
        << c.holder_masks_from << " " << c.priority;
    EXPECT_EQ(runs.load(), 1);
  }
  hostsim::SetPriorityMasking(false);
}

}  // namespace
