#pragma once

// A manufacturing check of the three lines the MCU takes over from the
// application processor for an offloaded input device: its interrupt line
// and the I2C clock and data lines of its bus. While a test runs, an edge
// on each line marks it seen; the result names the lines that never
// toggled.

#include <atomic>
#include <cstdint>

#include "pw_digital_io/digital_io.h"
#include "pw_status/status.h"

namespace vek::hardware::mfg {

class OffloadTestHelper {
 public:
  OffloadTestHelper(const char* name, pw::digital_io::DigitalInInterrupt& interrupt,
                    pw::digital_io::DigitalInInterrupt& scl,
                    pw::digital_io::DigitalInInterrupt& sda)
      : name_(name), interrupt_(interrupt), scl_(scl), sda_(sda) {}

  // FAILED_PRECONDITION while a test runs.
  pw::Status Start();
  // FAILED_PRECONDITION when no test runs.
  pw::Status Stop();
  // Logs PASSED when all three lines toggled, otherwise FAILED with each
  // line that did not. True when passed.
  bool LogResult();

  const char* name() const { return name_; }
  bool in_test() const { return in_test_.load(); }
  uint32_t interrupt_edges() const { return interrupt_edges_.load(); }

 private:
  static pw::Status Arm(pw::digital_io::DigitalInInterrupt& line,
                        pw::digital_io::InterruptHandler&& handler);

  const char* const name_;
  pw::digital_io::DigitalInInterrupt& interrupt_;
  pw::digital_io::DigitalInInterrupt& scl_;
  pw::digital_io::DigitalInInterrupt& sda_;
  std::atomic<bool> in_test_{false};
  std::atomic<bool> interrupt_seen_{false};
  std::atomic<bool> scl_seen_{false};
  std::atomic<bool> sda_seen_{false};
  std::atomic<uint32_t> interrupt_edges_{0};
};

}  // namespace vek::hardware::mfg
