// The simulated display controller, its DSI block and the panel
// (nemadc_sim/panel.h).

#include <algorithm>
#include <map>
#include <mutex>
#include <vector>

#include "hostsim/clock.h"
#include "hostsim/interrupts.h"
#include "nema_dc.h"
#include "nemadc_sim/panel.h"

namespace nemadc_sim {
namespace {

// Keeps one simulated display controller and the panel behind it in a single mutex-guarded record,
// which the kit's C calls change and the nemadc_sim functions read or prepare. A command write is
// logged as a packet and decoded into panel state; a frame launch copies the stored layer's pixels
// into panel memory, inside the address window that earlier commands set. A launch does nothing
// unless a prepare came before it. The command observer and the frame-end handler are picked up
// under the lock but called after its release.
struct Sim {
  std::recursive_mutex mutex;
  PanelState panel;
  ControllerState controller;
  std::vector<Packet> packets;
  // The frame holds side * side elements, so whoever changes this value has to resize the frame
  // under the same lock.
  int side = kPanelSize;
  std::vector<uint32_t> frame = std::vector<uint32_t>(kPanelSize * kPanelSize, 0);
  nemadc_layer_t layer{};
  bool has_layer = false;
  void (*frame_end_handler)(void*) = nullptr;
  void* frame_end_context = nullptr;
  int32_t fail_status = 0;
  uint32_t fail_count = 0;
  std::map<uint8_t, std::vector<uint8_t>> read_responses;
  void (*command_observer)() = nullptr;
};

constexpr size_t kPacketLimit = 8192;

Sim& S() {
  static Sim sim;
  return sim;
}

// High byte first: 0x01, 0xDF gives 479. Callers check beforehand that both bytes are there.
uint16_t Be16(const uint8_t* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }

// One DCS command with its parameters, as the panel decodes it.
void Decode(PanelState& panel, const uint8_t* bytes, size_t len) {
  if (len == 0) return;
  const uint8_t command = bytes[0];
  const uint8_t* params = bytes + 1;
  const size_t n = len - 1;
  switch (command) {
    // Page select is handled ahead of the page test below, because otherwise a panel on a nonzero
    // page could never leave it.
    case 0xFE:
      if (n >= 1) panel.page = params[0];
      return;
    default:
      break;
  }
  // On a nonzero page a command is only a register: 0x51 there is stored under {page, 0x51} and
  // leaves the brightness alone.
  if (panel.page != 0) {
    panel.registers[{panel.page, command}] = std::vector<uint8_t>(params, params + n);
    return;
  }
  switch (command) {
    case 0x10:
      panel.awake = false;
      break;
    case 0x11:
      panel.awake = true;
      break;
    case 0x28:
      panel.display_on = false;
      break;
    case 0x29:
      panel.display_on = true;
      break;
    case 0x38:
      panel.idle = false;
      break;
    case 0x39:
      panel.idle = true;
      break;
    case 0x34:
      panel.tearing_effect = false;
      break;
    case 0x35:
      panel.tearing_effect = true;
      break;
    case 0x2A:
      // Fewer than four bytes leave the window as it was. 00 10 01 CF selects columns 16 to 463,
      // both included.
      if (n >= 4) {
        panel.column_start = Be16(params);
        panel.column_end = Be16(params + 2);
      }
      break;
    case 0x2B:
      if (n >= 4) {
        panel.row_start = Be16(params);
        panel.row_end = Be16(params + 2);
      }
      break;
    case 0x53:
      if (n >= 1) panel.control_display = params[0];
      break;
    case 0x51:
      if (n >= 2) panel.brightness = Be16(params);
      break;
    case 0x69:
      if (n >= 2) panel.idle_brightness = Be16(params);
      break;
    case 0x63:
      if (n >= 1) panel.hbm = params[0];
      break;
    default:
      panel.registers[{0, command}] = std::vector<uint8_t>(params, params + n);
      break;
  }
}

}  // namespace

void Reset() {
  std::lock_guard lock(S().mutex);
  Sim& s = S();
  s.panel = PanelState{};
  // PanelState{} starts with the window of a 480 panel, so both ends are set again from the side
  // that Reset keeps.
  s.panel.column_end = static_cast<uint16_t>(s.side - 1);
  s.panel.row_end = static_cast<uint16_t>(s.side - 1);
  s.controller = ControllerState{};
  s.packets.clear();
  s.frame.assign(static_cast<size_t>(s.side) * s.side, 0);
  s.layer = {};
  s.has_layer = false;
  s.frame_end_handler = nullptr;
  s.frame_end_context = nullptr;
  s.fail_status = 0;
  s.fail_count = 0;
  s.read_responses.clear();
}

void PowerUpAsTheApDisplayDriverDoes(uint16_t brightness) {
  void (*observer)() = nullptr;
  {
    std::lock_guard lock(S().mutex);
    Sim& s = S();
    // Only these four fields change; the page, the address window and the registers stay as
    // earlier commands left them.
    s.panel.awake = true;
    s.panel.display_on = true;
    s.panel.idle = false;
    s.panel.brightness = brightness;
    observer = s.command_observer;
  }
  if (observer != nullptr) observer();
}

PanelState Panel() {
  std::lock_guard lock(S().mutex);
  return S().panel;
}

ControllerState Controller() {
  std::lock_guard lock(S().mutex);
  return S().controller;
}

std::vector<Packet> Packets() {
  std::lock_guard lock(S().mutex);
  return S().packets;
}

void ClearPackets() {
  std::lock_guard lock(S().mutex);
  S().packets.clear();
}

std::vector<uint32_t> Frame() {
  std::lock_guard lock(S().mutex);
  return S().frame;
}

// Replaces failures still pending instead of adding to them; a count of 0 cancels them.
void FailNextWrites(int32_t status, uint32_t count) {
  std::lock_guard lock(S().mutex);
  S().fail_status = status;
  S().fail_count = count;
}

void SetReadResponse(uint8_t command, const std::vector<uint8_t>& bytes) {
  std::lock_guard lock(S().mutex);
  S().read_responses[command] = bytes;
}

void SetPanelSize(int side) {
  if (side < 1 || side > kPanelSize) return;
  std::lock_guard lock(S().mutex);
  Sim& s = S();
  s.side = side;
  // A start beyond the new edge is pulled in: going from 480 to 426, a start of 450 becomes 425.
  // The ends move to the last column and row even if a narrower window was set.
  s.panel.column_start = std::min<uint16_t>(s.panel.column_start, static_cast<uint16_t>(side - 1));
  s.panel.row_start = std::min<uint16_t>(s.panel.row_start, static_cast<uint16_t>(side - 1));
  s.panel.column_end = static_cast<uint16_t>(side - 1);
  s.panel.row_end = static_cast<uint16_t>(side - 1);
  s.frame.assign(static_cast<size_t>(side) * side, 0);
}

int PanelSize() {
  std::lock_guard lock(S().mutex);
  return S().side;
}

void SetCommandObserver(void (*observer)()) {
  std::lock_guard lock(S().mutex);
  S().command_observer = observer;
}

}  // namespace nemadc_sim

using nemadc_sim::S;

extern "C" {

uint32_t nemadc_dsi_init(uint32_t lanes, nemadc_dsi_vdd18_switch_t vdd18_switch) {
  // The supply callback runs before the lock is taken, so board code never executes here with the
  // simulator's mutex held.
  if (vdd18_switch != nullptr) vdd18_switch(true);
  std::lock_guard lock(S().mutex);
  S().controller.dsi_initialised = true;
  S().controller.dsi_lanes = lanes;
  return 0;
}

uint32_t nemadc_dsi_para_config(uint32_t, uint32_t format) {
  std::lock_guard lock(S().mutex);
  S().controller.dsi_format = format;
  return 0;
}

int32_t nemadc_init(void) {
  std::lock_guard lock(S().mutex);
  S().controller.controller_initialised = true;
  return 0;
}

void nemadc_timing(int32_t resx, int32_t fpx, int32_t slx, int32_t blx, int32_t resy, int32_t fpy,
                   int32_t sly, int32_t bly) {
  std::lock_guard lock(S().mutex);
  auto& c = S().controller;
  c.resx = resx;
  c.resy = resy;
  const int32_t timing[8] = {resx, fpx, slx, blx, resy, fpy, sly, bly};
  for (int i = 0; i < 8; ++i) c.timing[i] = timing[i];
}

void nemadc_set_layer(int32_t layer_no, const nemadc_layer_t* layer) {
  if (layer_no != 0 || layer == nullptr) return;
  std::lock_guard lock(S().mutex);
  // Only the descriptor is copied. The pixels are read at launch, so the memory behind
  // baseaddr_virt must stay valid until then.
  S().layer = *layer;
  S().has_layer = true;
}

void nemadc_transfer_frame_prepare(bool) {
  std::lock_guard lock(S().mutex);
  S().controller.frame_armed = true;
}

void nemadc_transfer_frame_launch(void) {
  void (*handler)(void*) = nullptr;
  void* context = nullptr;
  {
    std::lock_guard lock(S().mutex);
    auto& s = S();
    if (!s.controller.frame_armed) return;
    // One prepare pays for one launch: a second launch in a row returns above, without counting a
    // frame or raising the interrupt.
    s.controller.frame_armed = false;
    if (s.has_layer && s.layer.baseaddr_virt != nullptr) {
      // Both formats start with R, G, B, so only the step between elements differs and alpha is
      // ignored.
      const size_t bpp = s.layer.format == NEMADC_RGBA8888 ? 4 : 3;
      const auto* base = static_cast<const uint8_t*>(s.layer.baseaddr_virt);
      const auto& p = s.panel;
      // The layer fills the address window row by row, clipped to both.
      for (int32_t y = 0; y < s.layer.resy; ++y) {
        const int32_t row = p.row_start + y;
        if (row > p.row_end || row >= s.side) break;
        for (int32_t x = 0; x < s.layer.resx; ++x) {
          const int32_t column = p.column_start + x;
          // With a window of columns 16 to 463 and a layer 480 wide, x = 448 would land on 464, so
          // the first 448 elements are drawn.
          if (column > p.column_end || column >= s.side) break;
          const uint8_t* px = base + static_cast<size_t>(y) * s.layer.stride + x * bpp;
          s.frame[static_cast<size_t>(row) * s.side + column] =
              (uint32_t{px[0]} << 16) | (uint32_t{px[1]} << 8) | px[2];
        }
      }
    }
    // A launch without a layer draws nothing, yet still counts as a frame and can raise the
    // interrupt.
    ++s.controller.frames;
    if (s.controller.frame_end_interrupt) {
      handler = s.frame_end_handler;
      context = s.frame_end_context;
    }
  }
  if (handler != nullptr) hostsim::RunAsInterrupt([&] { handler(context); });
}

void nemadc_set_frame_end_handler(void (*handler)(void* context), void* context) {
  std::lock_guard lock(S().mutex);
  S().frame_end_handler = handler;
  S().frame_end_context = context;
}

void nemadc_frame_end_interrupt_enable(bool enable) {
  std::lock_guard lock(S().mutex);
  S().controller.frame_end_interrupt = enable;
}

int32_t nemadc_mipi_cmd_write(uint8_t data_type, const uint8_t* data, size_t len) {
  void (*observer)() = nullptr;
  {
    std::lock_guard lock(S().mutex);
    auto& s = S();
    // An injected failure returns before the packet is logged or decoded, so the panel keeps its
    // state and the observer stays silent.
    if (s.fail_count > 0) {
      --s.fail_count;
      return s.fail_status;
    }
    // At 8192 packets the oldest 4096 are dropped before the new one is added, which bounds memory
    // on long runs and keeps the recent history.
    if (s.packets.size() >= nemadc_sim::kPacketLimit) {
      s.packets.erase(s.packets.begin(), s.packets.begin() + nemadc_sim::kPacketLimit / 2);
    }
    s.packets.push_back(
        {data_type, std::vector<uint8_t>(data, data + len), hostsim::VirtualClock::Get().Now()});
    nemadc_sim::Decode(s.panel, data, len);
    observer = s.command_observer;
  }
  if (observer != nullptr) observer();
  return 0;
}

int32_t nemadc_dsi_wait_stop_state(void) { return 0; }

int32_t nemadc_mipi_cmd_read(uint8_t command, uint8_t n, uint32_t* word) {
  std::lock_guard lock(S().mutex);
  auto it = S().read_responses.find(command);
  // A command with no prepared response, or a length outside 1 to 4, is refused and leaves *word
  // untouched.
  if (it == S().read_responses.end() || n == 0 || n > 4) return NEMADC_DSI_ERR_NAK;
  uint32_t value = 0;
  for (uint8_t i = 0; i < n; ++i) {
    // Bytes missing from the response read as zero: {0x12, 0x34} read with n = 3 gives 0x123400.
    // Surplus bytes are ignored.
    value = (value << 8) | (i < it->second.size() ? it->second[i] : 0);
  }
  *word = value;
  return 0;
}

}  // extern "C"
