#pragma once

// The simulated display controller and the AMOLED panel behind it (host
// builds only). The panel decodes the DCS commands it receives: manufacturer
// page select (0xFE), sleep in/out (0x10/0x11), display off/on (0x28/0x29),
// idle off/on (0x38/0x39), tearing effect off/on (0x34/0x35), column and
// page address (0x2A/0x2B), write control display (0x53), brightness of
// normal mode (0x51, 2 bytes), of idle mode (0x69, 2 bytes) and of HBM
// (0x63); every other command is kept as a register of the current page.
// Frames land in the panel's memory (480 x 480, or the side SetPanelSize
// gives: 426 on the second board) inside the address window.

#include <cstdint>
#include <map>
#include <utility>
#include <vector>

namespace nemadc_sim {

// The largest panel, and the side of the panel until SetPanelSize.
inline constexpr int kPanelSize = 480;

struct Packet {
  uint8_t data_type;
  std::vector<uint8_t> bytes;
  uint64_t at_ticks;  // the virtual clock when sent
};

struct PanelState {
  bool awake = false;  // out of sleep
  bool display_on = false;
  bool idle = false;
  bool tearing_effect = false;
  uint8_t page = 0;
  uint16_t column_start = 0, column_end = kPanelSize - 1;
  uint16_t row_start = 0, row_end = kPanelSize - 1;
  uint8_t control_display = 0;
  uint16_t brightness = 0;       // 0x51
  uint16_t idle_brightness = 0;  // 0x69
  uint8_t hbm = 0;               // 0x63
  // (page, command) -> the parameters last written.
  std::map<std::pair<uint8_t, uint8_t>, std::vector<uint8_t>> registers;
};

struct ControllerState {
  bool dsi_initialised = false;
  bool controller_initialised = false;
  uint32_t dsi_lanes = 0;
  uint32_t dsi_format = 0;
  int32_t resx = 0, resy = 0;
  int32_t timing[8] = {};
  bool frame_armed = false;
  bool frame_end_interrupt = false;
  uint32_t frames = 0;  // frames transferred
};

void Reset();
PanelState Panel();
ControllerState Controller();
std::vector<Packet> Packets();
void ClearPackets();
// The panel's memory as 0xRRGGBB per picture element, row by row (side x
// side).
std::vector<uint32_t> Frame();

// The side of the square panel (1 to kPanelSize; another value is
// ignored): its memory and its address window's reset values. Reset keeps
// it; the memory is cleared.
void SetPanelSize(int side);
int PanelSize();

// The next `count` writes fail with `status` (sent nothing).
void FailNextWrites(int32_t status, uint32_t count = 1);
// The bytes a DCS read of `command` answers with (first byte first).
void SetReadResponse(uint8_t command, const std::vector<uint8_t>& bytes);

// Called after each command the panel took, on the thread that wrote it,
// outside the simulator's lock (nullptr: none). Reset keeps it.
void SetCommandObserver(void (*observer)());

// The panel as the application processor's display driver leaves it once
// it has booted (that driver is not simulated): out of sleep, the display
// on, in normal mode at `brightness` (0x51). Not a packet of the MCU's: the
// packet record is left as it is; the command observer is called.
void PowerUpAsTheApDisplayDriverDoes(uint16_t brightness);

}  // namespace nemadc_sim
