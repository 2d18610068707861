// Gives the shared DSI display code this panel's command sequences and its hardware reset. The
// constructor passes PanelSequences() to the base class, and Reset() pulses the line high, low and
// high while LDO21 is in PBS mode.
#define PW_LOG_MODULE_NAME "DISP"

#include "vek/device/corvath/display/amb133ha02_display.h"

#include "pw_assert/check.h"
#include "pw_status/try.h"
#include "vek/hardware/display/amb149hb02_display.h"

namespace vek::device::corvath::display {

AMB133HA02Display::AMB133HA02Display(Config&& config, pw::digital_io::DigitalOut* display_reset,
                                     hardware::pmic::Pmx7300* pmic)
    : DsiDisplay(std::move(config), PanelSequences()), display_reset_(display_reset), pmic_(pmic) {}

hardware::display::DsiDisplay::Sequences AMB133HA02Display::PanelSequences() {
  // Everything but the power-on sequence is the first board's.
  Sequences s = hollin::display::AMB149HB02Display::PanelSequences();
  // The span refers to a constant with static storage, so it outlives this function.
  s.off_to_on = pw::as_bytes(pw::span(sequences::kOffToOn));
  return s;
}

pw::Status AMB133HA02Display::Reset() {
  // The constructor accepts null pointers; they become fatal only here.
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

}  // namespace vek::device::corvath::display
