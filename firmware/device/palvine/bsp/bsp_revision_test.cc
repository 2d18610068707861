// UART 0's pins and the MIPI supply switch as the simulated pads see them:
// built once with the "nff1" board support and once with the "p1"/"evt1"
// one (VEK_BSP_P1).

#include <cstdint>
#include <iterator>
#include <vector>

#include "am_bsp.h"
#include "am_bsp_pads.h"
#include "am_sim/sim.h"
#include "gtest/gtest.h"

namespace {

// Whether anything configured or wrote the pin.
bool Touched(uint32_t pin) {
  const am_sim::PinState state = am_sim::GetPinState(pin);
  return state.config != 0 || !state.writes.empty() || state.output;
}

#if VEK_BSP_P1
constexpr uint32_t kUsed[] = {30, 55};
constexpr uint32_t kUnused[] = {53, 74};
#else
constexpr uint32_t kUsed[] = {30, 53, 74};
constexpr uint32_t kUnused[] = {55};
#endif

TEST(BspRevisionTest, Uart0UsesOnlyItsRevisionsPins) {
  am_sim::PowerOnReset();
  for (uint32_t pin : kUnused) ASSERT_FALSE(Touched(pin)) << pin;
  const vek::device::palvine::bsp::Pads uart0 = vek::device::palvine::bsp::UartPads(0);
  ASSERT_EQ(uart0.size(), std::size(kUsed));
  uart0.Start();
  for (uint32_t pin : kUsed) EXPECT_TRUE(Touched(pin)) << pin;
  uart0.Sleep();
  // Asleep the SoC's TX is held high.
  EXPECT_TRUE(am_sim::GetPinState(30).level);
  EXPECT_TRUE(am_sim::GetPinState(30).output);
  uart0.Wake();
  uart0.Stop();
  for (uint32_t pin : kUnused) EXPECT_FALSE(Touched(pin)) << pin;
}

TEST(BspRevisionTest, TheSupplySwitchExistsOnlyOnNff1) {
  am_sim::PowerOnReset();
  am_bsp_external_vdd18_switch(true);
  const am_sim::PinState pin = am_sim::GetPinState(157);
#if VEK_BSP_P1
  EXPECT_FALSE(Touched(157));
#else
  EXPECT_TRUE(pin.level);
  EXPECT_EQ(pin.writes, std::vector<bool>{true});
#endif
}

}  // namespace
