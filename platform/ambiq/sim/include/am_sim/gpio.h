#pragma once

// The simulated pads, seen from outside the MCU (host builds only).
//
// A pad's level is what the MCU drives (a push-pull output: its latch; an
// open-drain output driving 0: 0), else what an outside device drives
// (GpioDrive), else its pull (pull-up 1, otherwise 0). When the level of a
// pad with its input buffer on changes in a direction its configuration
// asks for, the pad's interrupt status bit is set, and the pad's GPIO
// interrupt is raised when its interrupt is enabled. Interrupts are raised
// on the thread that changed the level, after the simulator's lock is
// released.

#include <cstdint>
#include <functional>

namespace am_sim {

// The level seen on the pad.
bool GpioPadLevel(uint32_t pin);
// The pad's configuration word (0 after power-on: disabled).
uint32_t GpioConfig(uint32_t pin);
// The output latch.
bool GpioOutputLatch(uint32_t pin);

// An outside device drives the pad to `level` (an edge when it changes).
void GpioDrive(uint32_t pin, bool level);
// A pulse: the pad goes to `level` and back at once (two edges).
void GpioPulse(uint32_t pin, bool level);
// The outside device stops driving the pad.
void GpioRelease(uint32_t pin);

// Called with the new level whenever the level of `pin` changes, on the
// thread that changed it, outside the simulator's lock. One watcher per pad;
// an empty function removes it.
void GpioWatch(uint32_t pin, std::function<void(bool level)> watcher);

// Called with the new configuration word whenever the MCU configures `pin`
// (a pad handed between its peripheral and GPIO changes hands without a
// level change), on the configuring thread, outside the simulator's lock.
// One watcher per pad; an empty function removes it.
void GpioWatchConfig(uint32_t pin, std::function<void(uint32_t config)> watcher);

}  // namespace am_sim
