// Adds what one panel needs to DsiDisplay: the command sequences, passed up at construction, and
// the reset that DsiDisplay runs before it sends the off-to-on sequence.
#define PW_LOG_MODULE_NAME "DISP"

#include "vek/hardware/display/amb149hb02_display.h"

#include "pw_assert/check.h"
#include "pw_status/try.h"

namespace vek::device::hollin::display {

AMB149HB02Display::AMB149HB02Display(Config&& config, pw::digital_io::DigitalOut* display_reset,
                                     hardware::pmic::Pmx7300* pmic)
    : DsiDisplay(std::move(config), PanelSequences()), display_reset_(display_reset), pmic_(pmic) {}

// Runs before this object's own members are set, so it may not read them. The list is positional
// and its entries share one type: a swap compiles and sends the wrong sequence.
hardware::display::DsiDisplay::Sequences AMB149HB02Display::PanelSequences() {
  using namespace sequences;
  return {pw::as_bytes(pw::span(kOffToOn)),
          pw::as_bytes(pw::span(kOnToOff)),
          pw::as_bytes(pw::span(kOnToHbm)),
          pw::as_bytes(pw::span(kHbmToOn)),
          pw::as_bytes(pw::span(kOnToIdle)),
          pw::as_bytes(pw::span(kIdleToOn)),
          pw::as_bytes(pw::span(kOffToIdleIntermediate)),
          pw::as_bytes(pw::span(kDimmingOn)),
          pw::as_bytes(pw::span(kDimmingOff)),
          pw::as_bytes(pw::span(kRampPre)),
          pw::as_bytes(pw::span(kFixedSlope)),
          pw::as_bytes(pw::span(kFixedTime)),
          pw::as_bytes(pw::span(kRampPost))};
}

// The reset line goes active, inactive, active, with LDO21's PBS mode enabled before the first
// edge and disabled after the last wait.
pw::Status AMB149HB02Display::Reset() {
  PW_CHECK_PTR_NE(display_reset_, nullptr);
  PW_CHECK_PTR_NE(pmic_, nullptr);
  PW_TRY(pmic_->EnableLdo21PbsMode());
  PW_TRY(display_reset_->SetStateActive());
  Sleep(kResetHighMs);
  PW_TRY(display_reset_->SetStateInactive());
  Sleep(kResetLowMs);
  PW_TRY(display_reset_->SetStateActive());
  Sleep(kResetHighMs);
  return pmic_->DisableLdo21PbsMode();
}

}  // namespace vek::device::hollin::display
