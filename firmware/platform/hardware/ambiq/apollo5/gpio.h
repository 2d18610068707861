#pragma once

// The MCU's pins behind the digital-I/O interfaces. Each object is built once
// with a pin number and a HAL configuration word and lives for the whole
// run; its logical state maps to a level by the polarity bit of the word
// (bit 22: 1 active high, 0 active low).
//
// Configuration operations run in tasks only (a call from an interrupt is a
// failed check); SetState and the interrupt path run in any context.

#include <array>
#include <atomic>
#include <cstdint>

#include "am_hal_gpio.h"
#include "hardware/common/one_shot_interrupt.h"
#include "pw_digital_io/digital_io.h"
#include "pw_sync/interrupt_spin_lock.h"

namespace vek::hardware::ambiq::apollo5 {

enum class Polarity : uint8_t {
  kActiveLow = 0,
  kActiveHigh = 1,
};

// Polarity from the chip-enable polarity bit of a configuration word.
constexpr Polarity ToPwPolarity(uint32_t bit) {
  return bit != 0 ? Polarity::kActiveHigh : Polarity::kActiveLow;
}
constexpr Polarity PolarityOf(uint32_t config_word) {
  return ToPwPolarity((config_word & AM_HAL_GPIO_CFG_CEPOL_Msk) >> AM_HAL_GPIO_CFG_CEPOL_Pos);
}

class DigitalIn : public pw::digital_io::DigitalIn {
 public:
  DigitalIn(uint32_t gpio_number, am_hal_gpio_pincfg_t config);
  ~DigitalIn() override;

  uint32_t pin() const { return pin_; }

 private:
  pw::Status DoEnable(bool enable) override;
  pw::Result<pw::digital_io::State> DoGetState() override;

  uint32_t pin_;
  uint32_t config_;
  Polarity polarity_;
  std::atomic<bool> enabled_{false};
};

class DigitalOut : public pw::digital_io::DigitalOut {
 public:
  DigitalOut(uint32_t gpio_number, am_hal_gpio_pincfg_t config,
             pw::digital_io::State initial_state = pw::digital_io::State::kInactive);
  ~DigitalOut() override;

  uint32_t pin() const { return pin_; }

 private:
  pw::Status DoEnable(bool enable) override;
  pw::Status DoSetState(pw::digital_io::State state) override;

  uint32_t pin_;
  uint32_t config_;
  Polarity polarity_;
  pw::digital_io::State initial_state_;
  std::atomic<bool> enabled_{false};
};

// An output whose pad level can be read back.
class DigitalOutStateRead : public pw::digital_io::DigitalInOut {
 public:
  DigitalOutStateRead(uint32_t gpio_number, am_hal_gpio_pincfg_t config,
                      pw::digital_io::State initial_state = pw::digital_io::State::kInactive);
  ~DigitalOutStateRead() override;

  uint32_t pin() const { return pin_; }

 private:
  pw::Status DoEnable(bool enable) override;
  pw::Result<pw::digital_io::State> DoGetState() override;
  pw::Status DoSetState(pw::digital_io::State state) override;

  uint32_t pin_;
  uint32_t config_;
  Polarity polarity_;
  pw::digital_io::State initial_state_;
  std::atomic<bool> enabled_{false};
};

// What the GPIO interrupt dispatch calls for a pin.
class DigitalInterrupt {
 public:
  virtual void HandleInterrupt() = 0;
  virtual ~DigitalInterrupt() = default;
};

class DigitalInInterrupt : public pw::digital_io::DigitalInInterrupt, public DigitalInterrupt {
 public:
  DigitalInInterrupt(uint32_t gpio_number, am_hal_gpio_pincfg_t config);
  ~DigitalInInterrupt() override;

  uint32_t pin() const { return pin_; }

  // Interrupt context: calls the handler with the state after the edge.
  void HandleInterrupt() override;

  // The line's state read now, in any context (a failed read: inactive).
  pw::digital_io::State SampleState() const;

 private:
  pw::Status DoEnable(bool enable) override;
  pw::Result<pw::digital_io::State> DoGetState() override;
  pw::Status DoSetInterruptHandler(pw::digital_io::InterruptTrigger trigger,
                                   pw::digital_io::InterruptHandler&& handler) override;
  pw::Status DoEnableInterruptHandler(bool enable) override;

  pw::digital_io::InterruptTrigger trigger_ = pw::digital_io::InterruptTrigger::kActivatingEdge;
  pw::digital_io::InterruptHandler handler_;
  uint32_t pin_;
  uint32_t config_;
  Polarity polarity_;
  std::atomic<bool> enabled_{false};
  std::atomic<bool> interrupt_enabled_{false};
};

// The pins' interrupt handlers and the dispatch of the eight GPIO interrupt
// vectors (pins 32 x group to 32 x group + 31 on interrupt 56 + group).
class DigitalInterruptController {
 public:
  static void RegisterInterruptHandler(uint32_t pin, DigitalInterrupt* handler);
  static void DeregisterInterruptHandler(uint32_t pin);
  // Priority 0x40 for interrupts 56 to 63, and enables them.
  static void EnableInterrupts();
  // The GPIO vectors' handler (interrupt context).
  static void HandleInterrupt();

 private:
  static std::array<std::atomic<DigitalInterrupt*>, AM_HAL_PIN_TOTAL_GPIOS> handlers_;
};

// A one-shot interrupt on a DigitalInInterrupt: runs the armed callback once
// when the line becomes active.
class GpioOneShotInterrupt : public common::OneShotInterrupt {
 public:
  explicit GpioOneShotInterrupt(DigitalInInterrupt& pin) : pin_(pin) {}

 private:
  void DoEnable(bool enable) override;
  void DoArm(Callback&& callback) override;
  void InterruptHandler(pw::digital_io::State sampled_state);

  DigitalInInterrupt& pin_;
  Callback callback_;
  pw::sync::InterruptSpinLock lock_;
  std::atomic<bool> armed_{false};
  bool enabled_ = false;
};

}  // namespace vek::hardware::ambiq::apollo5
