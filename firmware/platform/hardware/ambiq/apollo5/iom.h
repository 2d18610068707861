#pragma once

// The IOM bus controllers (I/O masters) and the I2C and SPI initiators on
// them.
//
// IomController wraps one IOM module: command-queue (DMA) transfers through
// fixed staging buffers, blocking word transfers before the scheduler runs,
// SPI full duplex, sleep and lazy wake-up. A transfer runs in a task; its
// completion arrives in the IOM interrupt (HalCallback stores the status and
// releases the semaphore). Transfers on a disabled controller give
// FAILED_PRECONDITION; HAL failures while enabling, configuring or aborting
// the queue are fatal.
//
// I2cInitiator (pw::i2c::Initiator) serialises its transfers with its own
// mutex and recovers a stuck bus by clocking SCL as a GPIO: on every enable
// and after every time-out. SpiInitiator (pw::spi::Initiator) has no lock:
// the board pairs it with the bus's mutex, which its users take through
// pw::spi::Device. Five SPI time-outs in a row are fatal.

#include <atomic>
#include <cstdint>
#include <optional>

#include "am_hal_iom.h"
#include "hardware/ambiq/apollo5/gpio.h"
#include "hardware/ambiq/apollo5/pad_config.h"
#include "hardware/ambiq/apollo5/power_manager.h"
#include "pw_bytes/span.h"
#include "pw_chrono/system_clock.h"
#include "pw_i2c/initiator.h"
#include "pw_span/span.h"
#include "pw_spi/chip_selector.h"
#include "pw_spi/initiator.h"
#include "pw_status/status.h"
#include "pw_sync/binary_semaphore.h"
#include "pw_sync/mutex.h"

namespace vek::hardware::ambiq::apollo5 {

class IomController final : public PowerManagedDevice {
 public:
  static constexpr uint32_t kInterruptPriority = 0x40;
  static constexpr uint32_t kInterruptMask = AM_HAL_IOM_INT_CMDCMP | AM_HAL_IOM_INT_DCMP;
  static constexpr uint32_t kLargestBlockingPiece = AM_HAL_IOM_MAX_TXNSIZE;
  // I2C buffers of this size or more are refused.
  static constexpr size_t kI2cTransferLimit = 4096;

  // `pads`: the module's pads, routed while the controller is on and awake.
  // `name`: "i2c" or "spi". The buffers live for the whole run in
  // DMA-reachable memory.
  IomController(uint32_t module, pad::Group pads, uint32_t clock_hz, am_hal_iom_mode_e mode,
                pw::span<uint32_t> command_queue, pw::ByteSpan rx_staging, pw::ByteSpan tx_staging,
                const char* name);

  pw::Status Enable();
  void Disable();
  bool enabled() const { return enabled_.load(std::memory_order_acquire) != 0; }
  uint32_t module() const { return module_; }
  uint32_t queue_depth() const { return queue_depth_; }

  void EnterSleep() override;
  void WakeUp() override {}

  // The IOM's vector.
  void HandleInterrupt();
  // The HAL's completion callback (interrupt context).
  static void HalCallback(void* context, uint32_t status);

  // Write `tx`, then read `rx` from the 7-bit `address`, within `timeout`.
  pw::Status I2cHalfDuplexNonBlockingTransfer(pw::ConstByteSpan tx, pw::ByteSpan rx,
                                              uint8_t address,
                                              pw::chrono::SystemClock::duration timeout);
  pw::Status SpiHalfDuplexNonBlockingTransfer(pw::ConstByteSpan tx, pw::ByteSpan rx);
  // Clocks tx out and rx in together (the shorter length must be the common one).
  pw::Status SpiFullDuplexBlockingTransfer(pw::ConstByteSpan tx, pw::ByteSpan rx);
  pw::Status ConfigureSpiMode(const pw::spi::Config& config);

 private:
  struct Piece {
    am_hal_iom_dir_e direction;
    uint8_t address;
    bool wait;
    std::optional<pw::chrono::SystemClock::duration> timeout;
    bool cont;
  };

  void Wake();
  pw::Status DoHalfDuplexNonBlockingTransfer(
      pw::ConstByteSpan tx, pw::ByteSpan rx, uint8_t address,
      std::optional<pw::chrono::SystemClock::duration> timeout);
  pw::Status BlockingTransfer(pw::ConstByteSpan tx, pw::ByteSpan rx, uint8_t address, bool cont);
  pw::Status DoTransferBufferNonBlocking(uint32_t* buffer, size_t size, const Piece& piece);
  void AdjustI2cTiming();

  std::atomic<uint8_t> enabled_{0};
  std::atomic<uint8_t> sleeping_{1};
  void* handle_ = nullptr;
  const uint32_t module_;
  const pad::Group pads_;
  const uint32_t queue_depth_;
  const uint32_t largest_staged_piece_;
  am_hal_iom_config_t config_;
  uint8_t queued_count_ = 0;
  pw::ByteSpan rx_staging_;
  pw::ByteSpan tx_staging_;
  std::atomic<uint32_t> transfer_status_{0};
  pw::sync::BinarySemaphore completion_;
};

class I2cInitiator final : public pw::i2c::Initiator {
 public:
  static constexpr int kRecoveryPulses = 24;
  static constexpr uint32_t kRecoveryHalfPeriodUs = 5;

  // `scl_recovery` and `scl_debug_input` are the SCL pad as a GPIO output
  // and input.
  I2cInitiator(IomController& controller, DigitalOut& scl_recovery, DigitalIn& scl_debug_input);

  pw::Status Enable();
  void Disable();
  IomController& controller() { return controller_; }

 private:
  pw::Status DoWriteReadFor(pw::i2c::Address address, pw::ConstByteSpan tx, pw::ByteSpan rx,
                            pw::chrono::SystemClock::duration timeout) override;
  pw::Status DoEnable();
  void PulseClock();
  void RecoverBus();
  const char* SclLevel();

  const uint32_t module_;
  IomController& controller_;
  DigitalOut& pin_scl_recovery_;
  DigitalIn& pin_scl_debug_input_;
  pw::sync::Mutex mutex_;
};

class SpiInitiator final : public pw::spi::Initiator {
 public:
  static constexpr uint8_t kMaxConsecutiveTimeouts = 5;

  explicit SpiInitiator(IomController& controller) : controller_(controller) {}

  pw::Status Enable() { return controller_.Enable(); }
  void Disable() { controller_.Disable(); }
  IomController& controller() { return controller_; }
  uint8_t consecutive_timeouts() const { return consecutive_timeouts_; }

 private:
  pw::Status DoConfigure(const pw::spi::Config& config) override;
  pw::Status DoWriteRead(pw::ConstByteSpan tx, pw::ByteSpan rx) override;
  pw::Status AfterFullDuplex(pw::Status status);

  IomController& controller_;
  std::optional<pw::spi::Config> config_;
  uint8_t consecutive_timeouts_ = 0;
};

// An active-low chip select on a GPIO.
class SpiChipSelector final : public pw::spi::ChipSelector {
 public:
  SpiChipSelector(uint32_t pin, am_hal_gpio_pincfg_t config) : pin_(pin), config_(config) {}

  // Configures the pin and drives it high (inactive).
  pw::Status Enable();
  bool enabled() const { return enabled_; }
  // FAILED_PRECONDITION until enabled.
  pw::Status SetActive(bool active) override;

 private:
  bool enabled_ = false;
  uint32_t pin_;
  am_hal_gpio_pincfg_t config_;
};

}  // namespace vek::hardware::ambiq::apollo5
