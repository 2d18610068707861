// GPIO: pad configuration, output latches, levels driven from outside,
// edge detection and the eight GPIO interrupts.

#include <array>
#include <bitset>
#include <functional>
#include <mutex>
#include <vector>

#include "am_hal_gpio.h"
#include "am_hal_status.h"
#include "am_sim/gpio.h"
#include "am_sim/sim.h"
#include "hostsim/interrupts.h"
#include "sim_internal.h"

extern "C" {
// Simulates the GPIO pads and their interrupts. A configuration, a latch write or an outside
// device changes a Pad; Update then recomputes its level, latches an edge and collects the
// watchers and interrupts to run in an Effects, which the caller runs once the state mutex is
// released. Changes from outside also hold the edge mutex until their effects have run, and a
// thread can defer them with DeferredPadChanges. Where both mutexes are needed, the edge mutex
// comes first.
const am_hal_gpio_pincfg_t am_hal_gpio_pincfg_output = {
    (AM_HAL_PIN_FN_GPIO << AM_HAL_GPIO_CFG_FNSEL_Pos) | AM_HAL_GPIO_CFG_INPEN_Msk |
    (AM_HAL_GPIO_PIN_OUTCFG_PUSHPULL << AM_HAL_GPIO_CFG_OUTCFG_Pos) | AM_HAL_GPIO_CFG_CEPOL_Msk};
const am_hal_gpio_pincfg_t am_hal_gpio_pincfg_input = {
    (AM_HAL_PIN_FN_GPIO << AM_HAL_GPIO_CFG_FNSEL_Pos) | AM_HAL_GPIO_CFG_INPEN_Msk |
    AM_HAL_GPIO_CFG_CEPOL_Msk};
const am_hal_gpio_pincfg_t am_hal_gpio_pincfg_disabled = {0};
const am_hal_gpio_pincfg_t am_hal_gpio_pincfg_pulleddn_disabled = {AM_HAL_GPIO_PIN_PULL_DOWN
                                                                   << AM_HAL_GPIO_CFG_PULL_Pos};
}

namespace am_sim {
namespace {

constexpr uint32_t kPins = AM_HAL_PIN_TOTAL_GPIOS;
constexpr uint32_t kGroups = AM_HAL_GPIO_IRQ_COUNT;

// level caches the last result of LevelOf, and Update finds edges by comparing against it. Any
// change to config, latch, driven or outside must therefore be followed by Update.
struct Pad {
  uint32_t config = 0;
  bool latch = false;
  std::vector<bool> writes;  // every level written to the latch, the latest last
  bool driven = false;       // an outside device drives it
  bool outside = false;      // the level it drives
  bool level = false;        // the level last seen
};

// One mutex guards all of it. status and enable hold one bit per pin, in the word of the pin's
// group.
struct Gpio {
  std::mutex mutex;
  std::array<Pad, kPins> pads{};
  std::array<uint32_t, kGroups> status{};
  std::array<uint32_t, kGroups> enable{};
  std::array<std::function<void(bool)>, kPins> watchers{};
  std::array<std::function<void(uint32_t)>, kPins> config_watchers{};
};

Gpio& G() {
  static Gpio gpio;
  return gpio;
}

uint32_t Field(uint32_t config, uint32_t mask, uint32_t pos) { return (config & mask) >> pos; }

// A push-pull output shows its latch whatever is outside. An open-drain output pulls low when its
// latch is low and otherwise lets go, so the outside device decides, and without one the pull
// resistor does. With a high latch, no device and a pull-up the pad reads high; a low latch makes
// it low even against a device driving high.
bool LevelOf(const Pad& pad) {
  const uint32_t out = Field(pad.config, AM_HAL_GPIO_CFG_OUTCFG_Msk, AM_HAL_GPIO_CFG_OUTCFG_Pos);
  if (out == AM_HAL_GPIO_PIN_OUTCFG_PUSHPULL) return pad.latch;
  if (out == AM_HAL_GPIO_PIN_OUTCFG_OPENDRAIN && !pad.latch) return false;
  if (pad.driven) return pad.outside;
  return Field(pad.config, AM_HAL_GPIO_CFG_PULL_Msk, AM_HAL_GPIO_CFG_PULL_Pos) ==
         AM_HAL_GPIO_PIN_PULL_UP;
}

// What a level change leaves to do once the lock is released.
struct Effects {
  // Filled under the lock and run after it. The watchers are copies, so replacing one in the
  // meantime does not affect a pending call.
  std::vector<int> irqs;
  std::vector<std::pair<std::function<void(bool)>, bool>> watchers;

  void Run() {
    // Devices hear of the new level before any interrupt is raised, so a handler finds them
    // already up to date.
    for (auto& [watcher, level] : watchers) watcher(level);
    for (int irq : irqs) hostsim::RaiseIrq(irq);
  }
};

// Recomputes the pad's level after a change of `pin` (lock held).
void Update(Gpio& g, uint32_t pin, Effects& effects) {
  Pad& pad = g.pads[pin];
  const bool level = LevelOf(pad);
  // Writing the same level again is no edge: no watcher runs and no status bit is set.
  if (level == pad.level) return;
  pad.level = level;
  if (g.watchers[pin]) effects.watchers.emplace_back(g.watchers[pin], level);
  // Watchers were queued above whether or not the input is enabled; edge detection needs the input
  // buffer on.
  if (!(pad.config & AM_HAL_GPIO_CFG_INPEN_Msk)) return;
  const uint32_t dir = Field(pad.config, AM_HAL_GPIO_CFG_INTDIR_Msk, AM_HAL_GPIO_CFG_INTDIR_Pos);
  const bool edge =
      level ? (dir & AM_HAL_GPIO_PIN_INTDIR_LO2HI) : (dir & AM_HAL_GPIO_PIN_INTDIR_HI2LO);
  if (!edge) return;
  // Pin 37 belongs to group 1, bit 5 (0x20).
  const uint32_t group = pin / 32;
  const uint32_t bit = 1u << (pin % 32);
  // Latched even while the interrupt is disabled, so that am_hal_gpio_interrupt_control can raise
  // it on enabling.
  g.status[group] |= bit;
  if (g.enable[group] & bit) effects.irqs.push_back(static_cast<int>(AM_HAL_GPIO_IRQ_BASE + group));
}

}  // namespace

namespace internal {
void ResetGpio() {
  Gpio& g = G();
  std::lock_guard lock(g.mutex);
  // The levels drop to their defaults without going through Update, so a reset produces no edges
  // and calls no watchers.
  g.pads.fill(Pad{});
  g.status.fill(0);
  g.enable.fill(0);
  // Watchers belong to the outside devices: they stay connected.
}
}  // namespace internal

// Gives the pad's level even when its input is disabled, and does not wait for the edge mutex as
// am_hal_gpio_state_read may.
bool GpioPadLevel(uint32_t pin) {
  if (pin >= kPins) return false;
  std::lock_guard lock(G().mutex);
  return G().pads[pin].level;
}

uint32_t GpioConfig(uint32_t pin) {
  if (pin >= kPins) return 0;
  std::lock_guard lock(G().mutex);
  return G().pads[pin].config;
}

PinState GetPinState(uint32_t pin) {
  if (pin >= kPins) return {};
  std::lock_guard lock(G().mutex);
  const Pad& pad = G().pads[pin];
  return {pad.config,
          Field(pad.config, AM_HAL_GPIO_CFG_OUTCFG_Msk, AM_HAL_GPIO_CFG_OUTCFG_Pos) !=
              AM_HAL_GPIO_PIN_OUTCFG_DISABLE,
          pad.latch, pad.writes};
}

bool GpioOutputLatch(uint32_t pin) {
  if (pin >= kPins) return false;
  std::lock_guard lock(G().mutex);
  return G().pads[pin].latch;
}

namespace {

// An edge from outside and the interrupt it raises are one event: a read of
// the pad from another thread waits until the interrupt has been taken, as
// the MCU cannot read a new level before the interrupt of its edge. (A
// reader that masks interrupts does not wait: the edge's interrupt waits for
// it.)
std::recursive_mutex& EdgeMutex() {
  // Recursive because watchers and handlers run while it is held, and on the same thread they may
  // read a pad or drive another one.
  static std::recursive_mutex mutex;
  return mutex;
}

struct PadChange {
  uint32_t pin;
  bool driven;
  bool level;
};
// Both are per thread: a deferral holds back the changes made by its own thread and leaves those
// of other threads alone.
thread_local int t_deferring = 0;
thread_local std::vector<PadChange> t_deferred;

void DriveOutside(uint32_t pin, bool driven, bool level) {
  if (pin >= kPins) return;
  if (t_deferring > 0) {
    t_deferred.push_back({pin, driven, level});
    return;
  }
  std::lock_guard edge(EdgeMutex());
  Effects effects;
  {
    Gpio& g = G();
    std::lock_guard lock(g.mutex);
    // Both fields are set before the single Update, so a change of driver and level together makes
    // at most one edge.
    g.pads[pin].driven = driven;
    g.pads[pin].outside = level;
    Update(g, pin, effects);
  }
  // The state mutex is free here but the edge mutex is still held, which makes a reader on another
  // thread wait until the interrupts have been raised.
  effects.Run();
}
}  // namespace

namespace internal {
DeferredPadChanges::DeferredPadChanges() { ++t_deferring; }
DeferredPadChanges::~DeferredPadChanges() {
  // Only the outermost of nested deferrals replays the changes.
  if (--t_deferring > 0) return;
  std::vector<PadChange> changes;
  // The list is emptied before the replay, so a watcher that opens a deferral of its own starts
  // with a fresh list. Replaying in order keeps each edge of a pulse.
  changes.swap(t_deferred);
  for (const PadChange& change : changes) DriveOutside(change.pin, change.driven, change.level);
}
}  // namespace internal

void GpioDrive(uint32_t pin, bool level) { DriveOutside(pin, true, level); }
// The level passed is ignored once the pad is undriven; its output or pull resistor decides.
void GpioRelease(uint32_t pin) { DriveOutside(pin, false, false); }

// Leaves the pad driven at the opposite level, not released. On an input resting high,
// GpioPulse(pin, false) gives a falling and then a rising edge; if the pad is already low, the
// first step changes nothing.
void GpioPulse(uint32_t pin, bool level) {
  DriveOutside(pin, true, level);
  DriveOutside(pin, true, !level);
}

// Each pin has one watcher: a new one replaces the old, and an empty function disconnects it. The
// current level is not reported on registration.
void GpioWatch(uint32_t pin, std::function<void(bool)> watcher) {
  if (pin >= kPins) return;
  std::lock_guard lock(G().mutex);
  G().watchers[pin] = std::move(watcher);
}

void GpioWatchConfig(uint32_t pin, std::function<void(uint32_t)> watcher) {
  if (pin >= kPins) return;
  std::lock_guard lock(G().mutex);
  G().config_watchers[pin] = std::move(watcher);
}

}  // namespace am_sim

using am_sim::internal::LogCall;

extern "C" {

uint32_t am_hal_gpio_pinconfig(uint32_t ui32GpioNum, am_hal_gpio_pincfg_t sPincfg) {
  if (ui32GpioNum >= am_sim::kPins) return AM_HAL_STATUS_OUT_OF_RANGE;
  LogCall("am_hal_gpio_pinconfig(%u, 0x%08x)", ui32GpioNum, sPincfg.ui32Word);
  am_sim::Effects effects;
  std::function<void(uint32_t)> config_watcher;
  {
    auto& g = am_sim::G();
    std::lock_guard lock(g.mutex);
    g.pads[ui32GpioNum].config = sPincfg.ui32Word;
    // The new configuration can itself change the level, for example through a pull-up, and an
    // edge is then judged by the new interrupt direction.
    am_sim::Update(g, ui32GpioNum, effects);
    config_watcher = g.config_watchers[ui32GpioNum];
  }
  effects.Run();
  // Called last, even when the configuration word is the same as before.
  if (config_watcher) config_watcher(sPincfg.ui32Word);
  return AM_HAL_STATUS_SUCCESS;
}

uint32_t am_hal_gpio_pinconfig_get(uint32_t ui32GpioNum, am_hal_gpio_pincfg_t* psPincfg) {
  if (ui32GpioNum >= am_sim::kPins) return AM_HAL_STATUS_OUT_OF_RANGE;
  if (psPincfg == nullptr) return AM_HAL_STATUS_INVALID_ARG;
  std::lock_guard lock(am_sim::G().mutex);
  psPincfg->ui32Word = am_sim::G().pads[ui32GpioNum].config;
  return AM_HAL_STATUS_SUCCESS;
}

uint32_t am_hal_gpio_state_read(uint32_t ui32GpioNum, am_hal_gpio_read_type_e eReadType,
                                uint32_t* pui32ReadState) {
  if (ui32GpioNum >= am_sim::kPins) return AM_HAL_STATUS_OUT_OF_RANGE;
  if (pui32ReadState == nullptr) return AM_HAL_STATUS_INVALID_ARG;
  std::unique_lock<std::recursive_mutex> edge;
  if (!hostsim::InterruptsMaskedByThisThread()) {
    edge = std::unique_lock<std::recursive_mutex>(am_sim::EdgeMutex());
  }
  // Taken after the edge mutex, in the same order as DriveOutside; the reverse order could
  // deadlock.
  std::lock_guard lock(am_sim::G().mutex);
  const am_sim::Pad& pad = am_sim::G().pads[ui32GpioNum];
  switch (eReadType) {
    // A pad whose input is disabled reads 0 whatever its level.
    case AM_HAL_GPIO_INPUT_READ:
      *pui32ReadState = (pad.config & AM_HAL_GPIO_CFG_INPEN_Msk) && pad.level ? 1 : 0;
      return AM_HAL_STATUS_SUCCESS;
    case AM_HAL_GPIO_OUTPUT_READ:
      *pui32ReadState = pad.latch ? 1 : 0;
      return AM_HAL_STATUS_SUCCESS;
    case AM_HAL_GPIO_ENABLE_READ:
      *pui32ReadState = am_sim::Field(pad.config, AM_HAL_GPIO_CFG_OUTCFG_Msk,
                                      AM_HAL_GPIO_CFG_OUTCFG_Pos) != AM_HAL_GPIO_PIN_OUTCFG_DISABLE;
      return AM_HAL_STATUS_SUCCESS;
  }
  return AM_HAL_STATUS_INVALID_ARG;
}

// Arguments are checked before the call is logged, so a rejected write leaves no trace in the log
// or the history.
uint32_t am_hal_gpio_state_write(uint32_t ui32GpioNum, am_hal_gpio_write_type_e eWriteType) {
  if (ui32GpioNum >= am_sim::kPins) return AM_HAL_STATUS_OUT_OF_RANGE;
  if (eWriteType != AM_HAL_GPIO_OUTPUT_CLEAR && eWriteType != AM_HAL_GPIO_OUTPUT_SET &&
      eWriteType != AM_HAL_GPIO_OUTPUT_TOGGLE) {
    return AM_HAL_STATUS_INVALID_ARG;
  }
  LogCall("am_hal_gpio_state_write(%u, %d)", ui32GpioNum, static_cast<int>(eWriteType));
  am_sim::Effects effects;
  {
    auto& g = am_sim::G();
    std::lock_guard lock(g.mutex);
    am_sim::Pad& pad = g.pads[ui32GpioNum];
    pad.latch =
        eWriteType == AM_HAL_GPIO_OUTPUT_TOGGLE ? !pad.latch : eWriteType == AM_HAL_GPIO_OUTPUT_SET;
    // Recorded even when the latch keeps its value, so tests can count repeated writes. At the
    // limit the oldest entry goes.
    pad.writes.push_back(pad.latch);
    if (pad.writes.size() > am_sim::kPinHistoryLimit) pad.writes.erase(pad.writes.begin());
    am_sim::Update(g, ui32GpioNum, effects);
  }
  effects.Run();
  return AM_HAL_STATUS_SUCCESS;
}

uint32_t am_hal_gpio_interrupt_control(uint32_t ui32Channel, am_hal_gpio_int_ctrl_e eControl,
                                       uint32_t ui32GpioNum) {
  if (ui32GpioNum >= am_sim::kPins) return AM_HAL_STATUS_OUT_OF_RANGE;
  if (ui32Channel != AM_HAL_GPIO_INT_CHANNEL_0) return AM_HAL_STATUS_INVALID_ARG;
  if (eControl != AM_HAL_GPIO_INT_CTRL_INDV_DISABLE &&
      eControl != AM_HAL_GPIO_INT_CTRL_INDV_ENABLE) {
    return AM_HAL_STATUS_INVALID_ARG;
  }
  LogCall("am_hal_gpio_interrupt_control(%u, %d, %u)", ui32Channel, static_cast<int>(eControl),
          ui32GpioNum);
  const uint32_t group = ui32GpioNum / 32;
  const uint32_t bit = 1u << (ui32GpioNum % 32);
  bool raise = false;
  {
    auto& g = am_sim::G();
    std::lock_guard lock(g.mutex);
    if (eControl == AM_HAL_GPIO_INT_CTRL_INDV_ENABLE) {
      g.enable[group] |= bit;
      raise = (g.status[group] & bit) != 0;  // a pending edge interrupts at once
    } else {
      g.enable[group] &= ~bit;
    }
  }
  if (raise) hostsim::RaiseIrq(static_cast<int>(AM_HAL_GPIO_IRQ_BASE + group));
  return AM_HAL_STATUS_SUCCESS;
}

uint32_t am_hal_gpio_interrupt_irq_status_get(uint32_t ui32GpioIrq, bool bEnabledOnly,
                                              uint32_t* pui32IntStatus) {
  if (ui32GpioIrq < AM_HAL_GPIO_IRQ_BASE || ui32GpioIrq >= AM_HAL_GPIO_IRQ_BASE + am_sim::kGroups) {
    return AM_HAL_STATUS_OUT_OF_RANGE;
  }
  if (pui32IntStatus == nullptr) return AM_HAL_STATUS_INVALID_ARG;
  const uint32_t group = ui32GpioIrq - AM_HAL_GPIO_IRQ_BASE;
  std::lock_guard lock(am_sim::G().mutex);
  *pui32IntStatus = am_sim::G().status[group] & (bEnabledOnly ? am_sim::G().enable[group] : ~0u);
  return AM_HAL_STATUS_SUCCESS;
}

// Clears the latched bits given in the mask. The pad's level is not looked at, so a pad that stays
// active sets its bit again only on another edge.
uint32_t am_hal_gpio_interrupt_irq_clear(uint32_t ui32GpioIrq, uint32_t ui32GpioIntMaskStatus) {
  if (ui32GpioIrq < AM_HAL_GPIO_IRQ_BASE || ui32GpioIrq >= AM_HAL_GPIO_IRQ_BASE + am_sim::kGroups) {
    return AM_HAL_STATUS_OUT_OF_RANGE;
  }
  const uint32_t group = ui32GpioIrq - AM_HAL_GPIO_IRQ_BASE;
  std::lock_guard lock(am_sim::G().mutex);
  am_sim::G().status[group] &= ~ui32GpioIntMaskStatus;
  return AM_HAL_STATUS_SUCCESS;
}

}  // extern "C"
