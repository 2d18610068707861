#pragma once

// Pad configurations of the vendor HAL's GPIO block, built from what a pad
// does: the board's pad table and the drivers' tests build theirs from these.
//
// A pad::Group is the pads of one peripheral instance, which the board hands
// the instance's driver: the driver gives them to its peripheral when it
// starts or wakes and lets them rest when it sleeps or stops. An empty group
// touches no pad.

#include <stddef.h>
#include <stdint.h>

#include "am_hal_gpio.h"

namespace vek::hardware::ambiq::apollo5::pad {

enum Direction { kInput, kOutput, kInputOutput };

constexpr uint32_t Word(uint32_t fn, bool input, uint32_t out, uint32_t pull, bool active_high) {
  return (fn << AM_HAL_GPIO_CFG_FNSEL_Pos) | (input ? AM_HAL_GPIO_CFG_INPEN_Msk : 0u) |
         (out << AM_HAL_GPIO_CFG_OUTCFG_Pos) | (pull << AM_HAL_GPIO_CFG_PULL_Pos) |
         (active_high ? AM_HAL_GPIO_CFG_CEPOL_Msk : 0u);
}

// A pad given to its peripheral.
constexpr am_hal_gpio_pincfg_t Peripheral(Direction direction) {
  return {
      Word(AM_HAL_PIN_FN_PERIPHERAL, direction != kOutput,
           direction != kInput ? AM_HAL_GPIO_PIN_OUTCFG_PUSHPULL : AM_HAL_GPIO_PIN_OUTCFG_DISABLE,
           AM_HAL_GPIO_PIN_PULL_NONE, true)};
}

constexpr am_hal_gpio_pincfg_t OpenDrainPeripheral() {
  return {Word(AM_HAL_PIN_FN_PERIPHERAL, true, AM_HAL_GPIO_PIN_OUTCFG_OPENDRAIN,
               AM_HAL_GPIO_PIN_PULL_UP, true)};
}

// A push-pull output that also reads back its pad.
constexpr am_hal_gpio_pincfg_t Output(bool active_high) {
  return {Word(AM_HAL_PIN_FN_GPIO, true, AM_HAL_GPIO_PIN_OUTCFG_PUSHPULL, AM_HAL_GPIO_PIN_PULL_NONE,
               active_high)};
}

constexpr am_hal_gpio_pincfg_t OpenDrain(bool active_high) {
  return {Word(AM_HAL_PIN_FN_GPIO, true, AM_HAL_GPIO_PIN_OUTCFG_OPENDRAIN, AM_HAL_GPIO_PIN_PULL_UP,
               active_high)};
}

// An input; an active-low line has a pull-up so that it rests inactive.
constexpr am_hal_gpio_pincfg_t Input(bool active_high) {
  return {Word(AM_HAL_PIN_FN_GPIO, true, AM_HAL_GPIO_PIN_OUTCFG_DISABLE,
               active_high ? AM_HAL_GPIO_PIN_PULL_NONE : AM_HAL_GPIO_PIN_PULL_UP, active_high)};
}

// What a pad becomes when its peripheral lets it go.
enum class Rest : uint8_t {
  kOff,         // disabled
  kHigh,        // a GPIO output driven high (an idle TX, a deselected chip select)
  kPulledDown,  // disabled with its pull-down on (an idle SPI clock)
  kKept,        // left as it is
};

// One pad of a peripheral: its configuration while the peripheral has it
// (an object of static storage, so that a table of pads is built before any
// constructor runs) and how it rests while the peripheral sleeps and once it
// stops.
struct Routed {
  uint32_t pin;
  const am_hal_gpio_pincfg_t* config;
  Rest asleep = Rest::kOff;
  Rest stopped = Rest::kOff;
  // Handed back on wake-up as well as on start (a flow-control output that
  // the driver takes back itself after waking is not).
  bool on_wake = true;
  // Used only by devices of at least this many data lines (0: by every one).
  uint8_t lines = 0;
};

class Group {
 public:
  constexpr Group() = default;
  template <size_t N>
  constexpr Group(const Routed (&pads)[N]) : pads_(pads), count_(N) {}

  bool empty() const { return count_ == 0; }
  size_t size() const { return count_; }
  const Routed* begin() const { return pads_; }
  const Routed* end() const { return pads_ + count_; }
  // The pad on `pin`, or null.
  const Routed* Find(uint32_t pin) const {
    for (const Routed& p : *this) {
      if (p.pin == pin) return &p;
    }
    return nullptr;
  }

  // `lines`: the data lines of the device the peripheral drives; a pad for
  // more lines is left alone.
  static constexpr uint8_t kAllLines = 0xFF;

  void Start(uint8_t lines = kAllLines) const {
    for (const Routed& p : *this) {
      if (Used(p, lines)) am_hal_gpio_pinconfig(p.pin, *p.config);
    }
  }
  void Wake(uint8_t lines = kAllLines) const {
    for (const Routed& p : *this) {
      if (Used(p, lines) && p.on_wake) am_hal_gpio_pinconfig(p.pin, *p.config);
    }
  }
  void Sleep(uint8_t lines = kAllLines) const {
    for (const Routed& p : *this) {
      if (Used(p, lines)) Let(p.pin, p.asleep);
    }
  }
  void Stop(uint8_t lines = kAllLines) const {
    for (const Routed& p : *this) {
      if (Used(p, lines)) Let(p.pin, p.stopped);
    }
  }

 private:
  static bool Used(const Routed& p, uint8_t lines) { return p.lines <= lines; }

  static void Let(uint32_t pin, Rest rest) {
    switch (rest) {
      case Rest::kOff:
        am_hal_gpio_pinconfig(pin, am_hal_gpio_pincfg_disabled);
        break;
      case Rest::kHigh:
        // Level 1 first, so that the pad never drives low.
        am_hal_gpio_state_write(pin, AM_HAL_GPIO_OUTPUT_SET);
        am_hal_gpio_pinconfig(pin, am_hal_gpio_pincfg_output);
        break;
      case Rest::kPulledDown:
        am_hal_gpio_pinconfig(pin, am_hal_gpio_pincfg_pulleddn_disabled);
        break;
      case Rest::kKept:
        break;
    }
  }

  const Routed* pads_ = nullptr;
  size_t count_ = 0;
};

}  // namespace vek::hardware::ambiq::apollo5::pad
