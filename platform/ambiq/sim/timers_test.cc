// STIMER and TIMER0 of the simulator on virtual time.

#include <cstdint>
#include <utility>
#include <vector>

#include "am_mcu_apollo.h"
#include "am_sim/sim.h"
#include "cmsis_core.h"
#include "gtest/gtest.h"
#include "hostsim/clock.h"
#include "hostsim/interrupts.h"

namespace {

// One interrupt as its handler saw it: the IRQ number, the virtual-clock tick at which the handler
// ran, and the enabled status bits it read and then cleared. The tests check order and timing by
// comparing these records.
struct Fired {
  int irq;
  uint64_t tick;
  uint32_t status;
};
// The handlers append here in the order they run. The vector outlives a single test, so SetUp
// empties it.
std::vector<Fired> g_fired;

hostsim::VirtualClock& Clock() { return hostsim::VirtualClock::Get(); }

// A handler takes no argument, so the IRQ number it records is fixed at compile time, with one
// instantiation for each STIMER vector.
template <int kIrq>
void StimerHandler() {
  // Passing true returns only status bits whose interrupt is enabled, so only those are cleared.
  // The read has to come before the clear, or the record would lose the cause.
  const uint32_t status = am_hal_stimer_int_status_get(true);
  am_hal_stimer_int_clear(status);
  g_fired.push_back({kIrq, Clock().Now(), status});
}

// TIMER0 follows the same read, clear, record order, but its status arrives through an out
// parameter.
void Timer0Handler() {
  uint32_t status = 0;
  am_hal_timer_interrupt_status_get(true, &status);
  am_hal_timer_interrupt_clear(status);
  g_fired.push_back({TIMER0_IRQn, Clock().Now(), status});
}

class TimersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The tests compare absolute ticks, such as 50 and 110, so they depend on the virtual clock
    // reading 0 after this reset.
    am_sim::PowerOnReset();
    g_fired.clear();
    hostsim::SetIrqHandler(STIMER_CMPR0_IRQn, &StimerHandler<STIMER_CMPR0_IRQn>);
    hostsim::SetIrqHandler(STIMER_CMPR0_IRQn + 3, &StimerHandler<STIMER_CMPR0_IRQn + 3>);
    hostsim::SetIrqHandler(STIMER_OVF_IRQn, &StimerHandler<STIMER_OVF_IRQn>);
    hostsim::SetIrqHandler(TIMER0_IRQn, &Timer0Handler);
    // The NVIC enable is only half the path to a handler. A test that expects one to run also
    // enables the interrupt in the peripheral itself.
    NVIC_EnableIRQ(STIMER_CMPR0_IRQn);
    NVIC_EnableIRQ(STIMER_CMPR0_IRQn + 3);
    NVIC_EnableIRQ(STIMER_OVF_IRQn);
    NVIC_EnableIRQ(TIMER0_IRQn);
  }
};

TEST_F(TimersTest, StimerCountsAtItsClockSource) {
  struct Case {
    uint32_t source;
    uint64_t ticks;
    uint32_t expected;
  };
  // One virtual tick is one count at 32 kHz. The 16 kHz source halves the ticks and drops the
  // remainder, so 1001 gives 500. The 1 kHz source divides by 32, so 32 * 7 + 31 = 255 ticks still
  // give 7.
  const Case cases[] = {
      {AM_HAL_STIMER_NO_CLK, 1000, 0},
      {AM_HAL_STIMER_XTAL_32KHZ, 1000, 1000},
      {AM_HAL_STIMER_XTAL_16KHZ, 1001, 500},
      {AM_HAL_STIMER_LFRC_1KHZ, 32 * 7 + 31, 7},
  };
  for (const Case& c : cases) {
    // Reconfiguring the STIMER keeps its count, so without this reset each case would start from
    // the previous one's value.
    am_sim::PowerOnReset();
    Clock().AdvanceBy(123);  // time before the STIMER is started does not count
    am_hal_stimer_config(c.source);
    Clock().AdvanceBy(c.ticks);
    EXPECT_EQ(am_hal_stimer_counter_get(), c.expected) << "source " << c.source;
  }
}

TEST_F(TimersTest, StimerFreezeHoldsAndClearZeroesTheCounter) {
  am_hal_stimer_config(AM_HAL_STIMER_XTAL_32KHZ);
  Clock().AdvanceBy(50);
  am_hal_stimer_config(AM_HAL_STIMER_XTAL_32KHZ | AM_HAL_STIMER_CFG_FREEZE);
  Clock().AdvanceBy(50);
  EXPECT_EQ(am_hal_stimer_counter_get(), 50u);
  // Reprogramming keeps the count.
  EXPECT_EQ(am_hal_stimer_config(AM_HAL_STIMER_XTAL_32KHZ),
            AM_HAL_STIMER_XTAL_32KHZ | AM_HAL_STIMER_CFG_FREEZE);
  // The 50 frozen ticks are not made up later: counting resumes at 50 and reaches 55, not 105.
  Clock().AdvanceBy(5);
  EXPECT_EQ(am_hal_stimer_counter_get(), 55u);
  // This clear is a single event and the counter keeps running, so three ticks later it reads 3.
  // The CLEAR configuration bit further down instead holds the counter at 0 for as long as it is
  // set.
  am_hal_stimer_counter_clear();
  Clock().AdvanceBy(3);
  EXPECT_EQ(am_hal_stimer_counter_get(), 3u);
  am_hal_stimer_config(AM_HAL_STIMER_XTAL_32KHZ | AM_HAL_STIMER_CFG_CLEAR);
  Clock().AdvanceBy(3);
  EXPECT_EQ(am_hal_stimer_counter_get(), 0u);
}

TEST_F(TimersTest, StimerCompareFiresWhenTheCounterReachesTheDelta) {
  // Comparator n uses the compare A bit shifted left by n, both in the configuration and in the
  // interrupt mask, so a shift of 3 selects the comparator with index 3.
  am_hal_stimer_config(AM_HAL_STIMER_XTAL_32KHZ | AM_HAL_STIMER_CFG_COMPARE_A_ENABLE |
                       (AM_HAL_STIMER_CFG_COMPARE_A_ENABLE << 3));
  am_hal_stimer_int_enable(AM_HAL_STIMER_INT_COMPAREA | (AM_HAL_STIMER_INT_COMPAREA << 3));
  // Starting from count 10 tells a delta from an absolute value: delta 100 must be stored as 110.
  Clock().AdvanceBy(10);
  ASSERT_EQ(am_hal_stimer_compare_delta_set(0, 100), AM_HAL_STATUS_SUCCESS);
  ASSERT_EQ(am_hal_stimer_compare_delta_set(3, 40), AM_HAL_STATUS_SUCCESS);
  EXPECT_EQ(am_hal_stimer_compare_get(0), 110u);
  // This stops at tick 109, one short of compare 0. Comparator 3 matched on the way, at 10 + 40 =
  // 50.
  Clock().AdvanceBy(99);
  ASSERT_EQ(g_fired.size(), 1u);
  EXPECT_EQ(g_fired[0].irq, STIMER_CMPR0_IRQn + 3);
  // Tick 50, not 109, shows that the handler runs at the moment of the match, in the middle of the
  // advance.
  EXPECT_EQ(g_fired[0].tick, 50u);
  Clock().AdvanceBy(1);
  ASSERT_EQ(g_fired.size(), 2u);
  EXPECT_EQ(g_fired[1].irq, STIMER_CMPR0_IRQn);
  EXPECT_EQ(g_fired[1].tick, 110u);
  EXPECT_EQ(g_fired[1].status, AM_HAL_STIMER_INT_COMPAREA);
  EXPECT_EQ(am_hal_stimer_compare_delta_set(8, 1), AM_HAL_STATUS_OUT_OF_RANGE);
}

TEST_F(TimersTest, StimerDeltaZeroMatchesAtOnceAndMaskedInterruptsWait) {
  am_hal_stimer_config(AM_HAL_STIMER_XTAL_32KHZ | AM_HAL_STIMER_CFG_COMPARE_A_ENABLE);
  am_hal_stimer_int_enable(AM_HAL_STIMER_INT_COMPAREA);
  Clock().AdvanceBy(7);
  am_hal_stimer_compare_delta_set(0, 0);
  // The clock has not moved since the delta was set, so the handler ran within the call that set
  // it.
  ASSERT_EQ(g_fired.size(), 1u);
  EXPECT_EQ(g_fired[0].tick, 7u);

  // Raised while interrupts are masked: runs when they are unmasked.
  const uint32_t state = am_hal_interrupt_master_disable();
  am_hal_stimer_compare_delta_set(0, 0);
  EXPECT_EQ(g_fired.size(), 1u);
  am_hal_interrupt_master_set(state);
  EXPECT_EQ(g_fired.size(), 2u);
}

TEST_F(TimersTest, StimerStatusNeedsTheCompareEnableAndInterruptNeedsTheIntEnable) {
  am_hal_stimer_config(AM_HAL_STIMER_XTAL_32KHZ);
  am_hal_stimer_int_enable(AM_HAL_STIMER_INT_COMPAREA);
  am_hal_stimer_compare_delta_set(0, 5);
  Clock().AdvanceBy(10);
  // The counter has passed the compare value of 5, yet no status bit was set. The interrupt enable
  // alone does not make a comparator match.
  EXPECT_EQ(am_hal_stimer_int_status_get(false), 0u) << "compare A not enabled";

  // With the interrupt off, no handler runs to clear the status, so the match can be read back
  // below.
  am_hal_stimer_int_disable(AM_HAL_STIMER_INT_COMPAREA);
  am_hal_stimer_config(AM_HAL_STIMER_XTAL_32KHZ | AM_HAL_STIMER_CFG_COMPARE_A_ENABLE);
  // The counter stands at 10 here, so the match falls at 15.
  am_hal_stimer_compare_delta_set(0, 5);
  Clock().AdvanceBy(5);
  EXPECT_EQ(am_hal_stimer_int_status_get(false), AM_HAL_STIMER_INT_COMPAREA);
  EXPECT_EQ(am_hal_stimer_int_status_get(true), 0u);
  EXPECT_TRUE(g_fired.empty());
  // Enabling the interrupt with its status set raises it.
  am_hal_stimer_int_enable(AM_HAL_STIMER_INT_COMPAREA);
  ASSERT_EQ(g_fired.size(), 1u);
  EXPECT_EQ(g_fired[0].tick, 15u);
}

TEST_F(TimersTest, StimerOverflowRaisesItsInterruptAtTheWrap) {
  am_hal_stimer_config(AM_HAL_STIMER_XTAL_32KHZ);
  am_hal_stimer_int_enable(AM_HAL_STIMER_INT_OVERFLOW);
  // The counter is 16 counts short of the wrap: 15 ticks take it to 0xFFFFFFFF and the next one to
  // 0.
  am_sim::StimerSetCounter(0xFFFFFFF0u);
  Clock().AdvanceBy(0xF);
  EXPECT_TRUE(g_fired.empty());
  EXPECT_EQ(am_hal_stimer_counter_get(), 0xFFFFFFFFu);
  Clock().AdvanceBy(1);
  ASSERT_EQ(g_fired.size(), 1u);
  EXPECT_EQ(g_fired[0].irq, STIMER_OVF_IRQn);
  EXPECT_EQ(g_fired[0].status, AM_HAL_STIMER_INT_OVERFLOW);
  EXPECT_EQ(am_hal_stimer_counter_get(), 0u);
  // The next overflow comes a full 2^32 counts later.
  Clock().AdvanceBy((uint64_t{1} << 32) - 1);
  EXPECT_EQ(g_fired.size(), 1u);
  Clock().AdvanceBy(1);
  EXPECT_EQ(g_fired.size(), 2u);
}

TEST_F(TimersTest, StimerOverflowPendingBeforeItsHandlerRuns) {
  // What a counter read across the wrap sees: the count restarted and the
  // overflow interrupt pending in the NVIC while interrupts are masked.
  am_hal_stimer_config(AM_HAL_STIMER_XTAL_32KHZ);
  am_hal_stimer_int_enable(AM_HAL_STIMER_INT_OVERFLOW);
  am_sim::StimerSetCounter(0xFFFFFFFEu);
  const uint32_t state = am_hal_interrupt_master_disable();
  // Three counts from 0xFFFFFFFE pass through 0xFFFFFFFF and 0 to 1, so the wrap lies inside the
  // masked section.
  Clock().AdvanceBy(3);
  EXPECT_EQ(am_hal_stimer_counter_get(), 1u);
  EXPECT_EQ(NVIC_GetPendingIRQ(STIMER_OVF_IRQn), 1u);
  EXPECT_TRUE(g_fired.empty());
  am_hal_interrupt_master_set(state);
  EXPECT_EQ(g_fired.size(), 1u);
}

TEST_F(TimersTest, StimerLongestDeltaFiresAfterTwoToTheThirtyTwoMinusOneTicks) {
  am_hal_stimer_config(AM_HAL_STIMER_XTAL_32KHZ | AM_HAL_STIMER_CFG_COMPARE_A_ENABLE);
  am_hal_stimer_int_enable(AM_HAL_STIMER_INT_COMPAREA);
  am_hal_stimer_compare_delta_set(0, 0xFFFFFFFFu);
  // The counter starts at 0, so the compare value equals the delta, and this advance ends one tick
  // before it.
  Clock().AdvanceBy(0xFFFFFFFEu);
  EXPECT_TRUE(g_fired.empty());
  Clock().AdvanceBy(1);
  ASSERT_EQ(g_fired.size(), 1u);
  EXPECT_EQ(g_fired[0].tick, 0xFFFFFFFFu);
}

TEST_F(TimersTest, Timer0FreeRunsAtSixMegahertzWithTwoCompares) {
  am_hal_timer_config_t config;
  am_hal_timer_default_config_set(&config);
  EXPECT_EQ(config.eInputClock, AM_HAL_TIMER_CLOCK_HFRC_DIV16);
  config.ui32Compare0 = 0x80000000u;
  config.ui32Compare1 = 0xFFFFFFFFu;
  ASSERT_EQ(am_hal_timer_config(0, &config), AM_HAL_STATUS_SUCCESS);
  am_hal_timer_interrupt_enable(AM_HAL_TIMER_MASK(0, AM_HAL_TIMER_COMPARE_BOTH));
  am_hal_timer_enable(0);
  Clock().AdvanceBy(100);
  EXPECT_EQ(am_hal_timer_read(0), 0u) << "configured timers start stopped";
  am_hal_timer_start(0);
  // One second gives 6,000,000 counts. With 32768 ticks a second, that is 46875 / 256 counts a
  // tick, or about 183.
  Clock().AdvanceBy(hostsim::kTicksPerSecond);
  EXPECT_EQ(am_hal_timer_read(0), 6000000u);

  // Compare 0 at 2^31 counts: 2^31 * 256 / 46875 ticks after the start,
  // rounded up to the tick where the count has been reached.
  const uint64_t start = 100;
  // Adding 46874 before dividing rounds up: 2^39 / 46875 is a little over 11,728,124, so the match
  // is seen 11,728,125 ticks after the start. The product needs 64 bits.
  const uint64_t cmp0_tick = start + (uint64_t{0x80000000} * 256 + 46874) / 46875;
  Clock().AdvanceTo(cmp0_tick - 1);
  EXPECT_TRUE(g_fired.empty());
  Clock().AdvanceTo(cmp0_tick);
  ASSERT_EQ(g_fired.size(), 1u);
  EXPECT_EQ(g_fired[0].irq, TIMER0_IRQn);
  EXPECT_EQ(g_fired[0].status, AM_HAL_TIMER_MASK(0, AM_HAL_TIMER_COMPARE0));
  // A tick spans about 183 counts, so the first tick at or past the compare value can overshoot
  // it. An equality check would fail.
  EXPECT_GE(am_hal_timer_read(0), 0x80000000u);

  const uint64_t cmp1_tick = start + (uint64_t{0xFFFFFFFF} * 256 + 46874) / 46875;
  Clock().AdvanceTo(cmp1_tick);
  ASSERT_EQ(g_fired.size(), 2u);
  EXPECT_EQ(g_fired[1].status, AM_HAL_TIMER_MASK(0, AM_HAL_TIMER_COMPARE1));
  Clock().AdvanceBy(1);
  EXPECT_LT(am_hal_timer_read(0), 0x80000000u) << "wrapped";
}

TEST_F(TimersTest, Timer0StopHoldsAndClearZeroes) {
  am_hal_timer_config_t config;
  am_hal_timer_default_config_set(&config);
  am_hal_timer_config(0, &config);
  am_hal_timer_enable(0);
  am_hal_timer_start(0);
  // 256 ticks are the shortest span that gives a whole number of counts, 46875, so the checks need
  // no rounding.
  Clock().AdvanceBy(256);
  EXPECT_EQ(am_hal_timer_read(0), 46875u);
  am_hal_timer_stop(0);
  Clock().AdvanceBy(256);
  EXPECT_EQ(am_hal_timer_read(0), 46875u);
  am_hal_timer_start(0);
  Clock().AdvanceBy(256);
  EXPECT_EQ(am_hal_timer_read(0), 2 * 46875u);
  // Disabling gates the clock without a stop call, and the count is held just as it is after a
  // stop.
  am_hal_timer_disable(0);
  Clock().AdvanceBy(256);
  EXPECT_EQ(am_hal_timer_read(0), 2 * 46875u) << "clock gate off";
  am_hal_timer_clear(0);
  EXPECT_EQ(am_hal_timer_read(0), 0u);
  am_hal_timer_enable(0);
  Clock().AdvanceBy(256);
  EXPECT_EQ(am_hal_timer_read(0), 0u) << "clear leaves the timer stopped";
  EXPECT_EQ(am_hal_timer_config(1, &config), AM_HAL_STATUS_INVALID_ARG);
}

}  // namespace
