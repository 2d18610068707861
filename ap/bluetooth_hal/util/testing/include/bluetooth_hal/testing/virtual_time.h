#pragma once

// Test support of the HAL: a test program that links this runs on the
// virtual clock from its start (death tests re-run the program, so their
// children do too); time moves only when the test moves it.

#include <chrono>
#include <cstdint>
#include <functional>

namespace bluetooth_hal::testing {

// Moves virtual time forward by `ms` milliseconds; due timers fire on their
// own threads afterwards.
void AdvanceMs(int64_t ms);

// Waits in real time (at most `limit`) until `condition` holds: for work
// handed to another thread, never for a time-out of the code under test.
bool Eventually(const std::function<bool()>& condition,
                std::chrono::milliseconds limit = std::chrono::milliseconds(5000));

// Waits until the timer service's threads have handled every due timer.
void SettleTimers();

}  // namespace bluetooth_hal::testing
