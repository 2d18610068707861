#pragma once

// The display panel of the host image, on the simulated display controller
// (nemadc_sim): while the MCU listens on the panel's tearing-effect line
// (DISP_TE configured), the panel pulses the line at 60 Hz of the simulated
// clock, as the panel does at each refresh. (The application processor's
// display driver, which wakes the panel and turns its tearing effect on
// before it hands the panel to the MCU, is not simulated: the line pulses
// whether or not the MCU's own commands turned the tearing effect on.) After a refresh that changed
// the panel's picture, the picture is written to kPanelFramePath under the simulation root (none
// without one): the panel's side squared (nemadc_sim::PanelSize: 480, or 426
// on the second board) picture elements of 3 bytes (red, green, blue), row by row, replaced
// whole (written beside it, then renamed) by a thread of its own.
// After each command to the panel that changed its state, the same thread
// writes the panel's record to kPanelRecordPath, one "<name> <value>" line
// each: awake (out of sleep), display_on, idle (the idle mode), brightness
// (normal mode, 0x51), idle_brightness (0x69) and hbm (0x63). The panel
// starts as the application processor's display driver leaves it once the
// AP has booted (out of sleep, the display on, normal mode at
// kApBootBrightness: half of the panel's normal range as the display table
// gives it), and its record is written at once, so that the record tells
// the panel's state from the first frame on; the MCU's commands take it
// from there.

#include <cstdint>

namespace vek::device::palvine::host {

inline constexpr const char* kPanelFramePath = "/run/panel_frame.rgb";
inline constexpr const char* kPanelRecordPath = "/run/panel_record.txt";
// The normal-mode brightness (DBV) the AP's display driver leaves: the
// display table's DBV for half brightness.
inline constexpr uint16_t kApBootBrightness = 1300;

void AttachSimulatedPanel(uint32_t te_pin);

}  // namespace vek::device::palvine::host
