// The wire to a simulated MCU in the same process: the responder's signal is
// a pad the MCU's thread drives.

#include "pellak/sim_port.h"

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <thread>

#include "am_hal_gpio.h"
#include "am_sim/sim.h"
#include "gtest/gtest.h"

namespace {

using namespace std::chrono_literals;

// The MCU raises its signal while the port is replaced or destroyed: the
// listener's call under way ends before either returns, so its owner may
// go right after (the link driver, or the socket server's port, did not
// wait and a late call ran on freed memory).
TEST(SimulatedMcuPortTest, ACallUnderWayEndsBeforeTheListenerIsReplacedOrThePortGoes) {
  for (const bool destroy : {false, true}) {
    SCOPED_TRACE(destroy ? "destroyed" : "replaced");
    am_sim::PowerOnReset();
    const pellak::McuWiring wiring;
    ASSERT_EQ(am_hal_gpio_pinconfig(wiring.responder_pin, am_hal_gpio_pincfg_output),
              AM_HAL_STATUS_SUCCESS);
    auto port = std::make_unique<pellak::SimulatedMcuPort>(wiring);
    std::promise<void> entered;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<bool> finished{false};
    port->SetResponderSignalListener([&](bool) {
      entered.set_value();
      released.wait();
      finished = true;
    });
    std::thread mcu([&] { am_hal_gpio_state_write(wiring.responder_pin, AM_HAL_GPIO_OUTPUT_SET); });
    entered.get_future().wait();

    auto done = std::async(std::launch::async, [&] {
      if (destroy) {
        port.reset();
      } else {
        port->SetResponderSignalListener(nullptr);
      }
      return finished.load();
    });
    // Not done while the call is under way (a port that does not wait is
    // done at once, and this notices it).
    EXPECT_EQ(done.wait_for(100ms), std::future_status::timeout);
    release.set_value();
    EXPECT_TRUE(done.get());
    mcu.join();
    port.reset();
  }
}

}  // namespace
