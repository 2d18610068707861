#pragma once

// The second board's round 426 x 426 AMOLED panel: the first board's DCS
// command sequences but for the power-on sequence, whose column and page
// windows end at 425, and the first board's reset through LDO21 and a PMIC
// GPIO.

#include <cstdint>

#include "pw_digital_io/digital_io.h"
#include "vek/hardware/display/dsi_display.h"
#include "vek/hardware/pmic/pmx7300.h"

namespace vek::device::corvath::display {

namespace sequences {
// Page 0, columns and pages 0..425, tearing effect on, the vendor settings,
// sleep out, 52 ms, display on.
inline constexpr uint8_t kOffToOn[] = {0x15, 0xFE, 0x00, 0x39, 0x05, 0x2A, 0x00, 0x00, 0x01, 0xA9,
                                       0x39, 0x05, 0x2B, 0x00, 0x00, 0x01, 0xA9, 0x15, 0x35, 0x00,
                                       0x15, 0x68, 0xE0, 0x15, 0x67, 0xC2, 0x15, 0xFE, 0x20, 0x15,
                                       0x0C, 0x84, 0x15, 0xFE, 0x80, 0x15, 0xB0, 0x51, 0x15, 0xFE,
                                       0x00, 0x05, 0x11, 0x00, 0x40, 0x34, 0x00, 0x05, 0x29, 0x00};
}  // namespace sequences

class AMB133HA02Display final : public hardware::display::DsiDisplay {
 public:
  static constexpr uint32_t kPanelSize = 426;
  static constexpr uint32_t kResetHighMs = 20;
  static constexpr uint32_t kResetLowMs = 10;

  AMB133HA02Display(Config&& config, pw::digital_io::DigitalOut* display_reset,
                    hardware::pmic::Pmx7300* pmic);

  static Sequences PanelSequences();

  pw::Status Reset() override;
  const Config& GetConfig() const override { return display_config(); }

 private:
  pw::digital_io::DigitalOut* display_reset_;
  hardware::pmic::Pmx7300* pmic_;
};

}  // namespace vek::device::corvath::display
