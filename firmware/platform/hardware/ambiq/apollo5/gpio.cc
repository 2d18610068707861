// Maps logical pin states to electrical levels, switches pins on and off through the HAL, and
// carries edges from the GPIO vectors to their handlers. The pin classes share the file-local
// helpers, which work on a pin number, a configuration word and a polarity. An edge enters at
// am_gpio_interrupt, is looked up by pin in the static handlers_ table and reaches
// DigitalInInterrupt::HandleInterrupt, which passes a state to the stored handler.
// GpioOneShotInterrupt builds on that and uses up its callback on the first active sample. A pin
// must be enabled and have a handler before its interrupt can be turned on.
#define PW_LOG_MODULE_NAME "GPIO"

#include "hardware/ambiq/apollo5/gpio.h"

#include <mutex>

#include "am_hal_status.h"
#include "cmsis_core.h"
#include "hardware/ambiq/apollo5/status.h"
#include "pw_assert/check.h"
#include "pw_interrupt/context.h"
#include "pw_log/log.h"

namespace vek::hardware::ambiq::apollo5 {
namespace {

using pw::digital_io::InterruptTrigger;
using pw::digital_io::State;

constexpr uint32_t kGpioPriority = 0x40;

void CheckNotInInterrupt() { PW_CHECK(!pw::interrupt::InInterruptContext()); }

// Called from the constructors' initializer lists, so a bad number stops the program before the
// pin is used with the HAL or as an index into handlers_.
uint32_t CheckedPin(uint32_t gpio_number) {
  PW_CHECK(gpio_number < AM_HAL_PIN_TOTAL_GPIOS);
  return gpio_number;
}

// The level is 1 when polarity and state agree. Active low with kActive compares false with true
// and gives 0; active low with kInactive compares false with false and gives 1.
uint32_t LevelFor(State state, Polarity polarity) {
  const bool active = state == State::kActive;
  return (polarity == Polarity::kActiveHigh) == active ? 1 : 0;
}

// The inverse of LevelFor; a level other than 0 counts as high.
State StateFor(uint32_t level, Polarity polarity) {
  return ((level != 0) == (polarity == Polarity::kActiveHigh)) ? State::kActive : State::kInactive;
}

pw::Status WriteLevel(uint32_t pin, State state, Polarity polarity) {
  am_hal_gpio_state_write(
      pin, LevelFor(state, polarity) ? AM_HAL_GPIO_OUTPUT_SET : AM_HAL_GPIO_OUTPUT_CLEAR);
  return pw::OkStatus();
}

// The level means something only after a successful read, so a HAL error is returned in its place.
pw::Result<State> ReadLevel(uint32_t pin, Polarity polarity) {
  uint32_t level = 0;
  const uint32_t status = am_hal_gpio_state_read(pin, AM_HAL_GPIO_INPUT_READ, &level);
  if (status != AM_HAL_STATUS_SUCCESS) return ToPwStatus(status);
  return StateFor(level, polarity);
}

pw::Status Configure(uint32_t pin, uint32_t word) {
  am_hal_gpio_pincfg_t config;
  config.ui32Word = word;
  return ToPwStatus(am_hal_gpio_pinconfig(pin, config));
}

pw::Status Unconfigure(uint32_t pin) {
  return Configure(pin, am_hal_gpio_pincfg_disabled.ui32Word);
}

// Configures or unconfigures a pin; an output's latch first takes its
// initial state, so that the pin drives the right level from the start.
pw::Status Switch(uint32_t pin, uint32_t config, std::atomic<bool>& enabled, bool enable,
                  const State* initial = nullptr, Polarity polarity = Polarity::kActiveHigh) {
  CheckNotInInterrupt();
  // A repeated enable must not reach the latch write below: it would put a running output back to
  // its initial state.
  if (enable == enabled) return pw::OkStatus();
  if (enable) {
    // Inputs pass no initial state and leave the latch alone. For an active-low output that starts
    // inactive, the latch takes 1.
    if (initial != nullptr) WriteLevel(pin, *initial, polarity).IgnoreError();
    PW_TRY(Configure(pin, config));
  } else {
    PW_TRY(Unconfigure(pin));
  }
  // Reached only when the HAL accepted the configuration. After a failure the flag keeps its old
  // value, so the same call can be repeated.
  enabled = enable;
  return pw::OkStatus();
}

// Pin 93 is in group 93 / 32 = 2, which is interrupt 56 + 2 = 58, and has bit 93 - 64 = 29 there.
uint32_t GroupIrq(uint32_t pin) { return AM_HAL_GPIO_IRQ_BASE + pin / 32; }
uint32_t GroupBit(uint32_t pin) { return 1u << (pin % 32); }

}  // namespace

// --- DigitalIn ------------------------------------------------------------------

DigitalIn::DigitalIn(uint32_t gpio_number, am_hal_gpio_pincfg_t config)
    : pin_(CheckedPin(gpio_number)), config_(config.ui32Word), polarity_(PolarityOf(config_)) {}

// Goes straight to Unconfigure rather than through Switch, so there is no interrupt-context check,
// and a failure has nowhere to be reported.
DigitalIn::~DigitalIn() {
  if (enabled_) Unconfigure(pin_).IgnoreError();
}

pw::Status DigitalIn::DoEnable(bool enable) { return Switch(pin_, config_, enabled_, enable); }

pw::Result<State> DigitalIn::DoGetState() {
  CheckNotInInterrupt();
  if (!enabled_) return pw::Status::FailedPrecondition();
  return ReadLevel(pin_, polarity_);
}

// --- DigitalOut -----------------------------------------------------------------

DigitalOut::DigitalOut(uint32_t gpio_number, am_hal_gpio_pincfg_t config, State initial_state)
    : pin_(CheckedPin(gpio_number)),
      config_(config.ui32Word),
      polarity_(PolarityOf(config_)),
      initial_state_(initial_state) {}

DigitalOut::~DigitalOut() {
  if (enabled_) Unconfigure(pin_).IgnoreError();
}

pw::Status DigitalOut::DoEnable(bool enable) {
  // The initial state is passed on each enable: a pin that was disabled comes back in
  // initial_state_, not in the state last set.
  return Switch(pin_, config_, enabled_, enable, &initial_state_, polarity_);
}

// Does not ask for an enabled pin. A state written while the pin is disabled is replaced by
// initial_state_ when Switch enables it.
pw::Status DigitalOut::DoSetState(State state) { return WriteLevel(pin_, state, polarity_); }

// --- DigitalOutStateRead --------------------------------------------------------

DigitalOutStateRead::DigitalOutStateRead(uint32_t gpio_number, am_hal_gpio_pincfg_t config,
                                         State initial_state)
    : pin_(CheckedPin(gpio_number)),
      config_(config.ui32Word),
      polarity_(PolarityOf(config_)),
      initial_state_(initial_state) {}

DigitalOutStateRead::~DigitalOutStateRead() {
  if (enabled_) Unconfigure(pin_).IgnoreError();
}

pw::Status DigitalOutStateRead::DoEnable(bool enable) {
  return Switch(pin_, config_, enabled_, enable, &initial_state_, polarity_);
}

pw::Result<State> DigitalOutStateRead::DoGetState() {
  CheckNotInInterrupt();
  if (!enabled_) return pw::Status::FailedPrecondition();
  // The pad level, whatever the HAL reports.
  uint32_t level = 0;
  am_hal_gpio_state_read(pin_, AM_HAL_GPIO_INPUT_READ, &level);
  return StateFor(level, polarity_);
}

pw::Status DigitalOutStateRead::DoSetState(State state) {
  return WriteLevel(pin_, state, polarity_);
}

// --- DigitalInInterrupt ---------------------------------------------------------

DigitalInInterrupt::DigitalInInterrupt(uint32_t gpio_number, am_hal_gpio_pincfg_t config)
    : pin_(CheckedPin(gpio_number)), config_(config.ui32Word), polarity_(PolarityOf(config_)) {}

DigitalInInterrupt::~DigitalInInterrupt() {
  // The interrupt goes off first, then the table entry, which is a raw pointer to this object and
  // must not outlive it. The pin is unconfigured last.
  if (interrupt_enabled_) {
    am_hal_gpio_interrupt_control(AM_HAL_GPIO_INT_CHANNEL_0, AM_HAL_GPIO_INT_CTRL_INDV_DISABLE,
                                  pin_);
  }
  DigitalInterruptController::DeregisterInterruptHandler(pin_);
  if (enabled_) Unconfigure(pin_).IgnoreError();
}

pw::Status DigitalInInterrupt::DoEnable(bool enable) {
  CheckNotInInterrupt();
  // The interrupt has to be turned off before the pin, so that it is not left on for an
  // unconfigured pin.
  if (!enable && enabled_ && interrupt_enabled_) return pw::Status::FailedPrecondition();
  return Switch(pin_, config_, enabled_, enable);
}

pw::Result<State> DigitalInInterrupt::DoGetState() {
  CheckNotInInterrupt();
  if (!enabled_) return pw::Status::FailedPrecondition();
  return ReadLevel(pin_, polarity_);
}

pw::Status DigitalInInterrupt::DoSetInterruptHandler(InterruptTrigger trigger,
                                                     pw::digital_io::InterruptHandler&& handler) {
  CheckNotInInterrupt();
  // With the interrupt off, dispatch cannot call handler_ while it is being replaced or emptied.
  if (interrupt_enabled_) return pw::Status::FailedPrecondition();
  if (handler == nullptr) {
    DigitalInterruptController::DeregisterInterruptHandler(pin_);
    handler_ = nullptr;
    return pw::OkStatus();
  }
  // A handler is not replaced directly: the old one must first be cleared with a null handler.
  if (handler_ != nullptr) return pw::Status::FailedPrecondition();

  // Edges are asked for in logical terms but configured as levels, so an active-low pin becomes
  // active on the high-to-low edge.
  const uint32_t into_active = polarity_ == Polarity::kActiveHigh ? AM_HAL_GPIO_PIN_INTDIR_LO2HI
                                                                  : AM_HAL_GPIO_PIN_INTDIR_HI2LO;
  const uint32_t into_inactive = polarity_ == Polarity::kActiveHigh ? AM_HAL_GPIO_PIN_INTDIR_HI2LO
                                                                    : AM_HAL_GPIO_PIN_INTDIR_LO2HI;
  uint32_t direction = AM_HAL_GPIO_PIN_INTDIR_BOTH;
  if (trigger == InterruptTrigger::kActivatingEdge) direction = into_active;
  if (trigger == InterruptTrigger::kDeactivatingEdge) direction = into_inactive;
  // Only the direction field changes. The result is kept in config_, so a later disable and enable
  // writes the same edge again.
  config_ = (config_ & ~AM_HAL_GPIO_CFG_INTDIR_Msk) | (direction << AM_HAL_GPIO_CFG_INTDIR_Pos);
  PW_TRY(Configure(pin_, config_));
  trigger_ = trigger;
  handler_ = std::move(handler);
  // Registered last: the release store pairs with the acquire load in the dispatch, which
  // therefore sees trigger_ and handler_ already set.
  DigitalInterruptController::RegisterInterruptHandler(pin_, this);
  return pw::OkStatus();
}

pw::Status DigitalInInterrupt::DoEnableInterruptHandler(bool enable) {
  CheckNotInInterrupt();
  if (!enabled_) return pw::Status::FailedPrecondition();
  if (enable && handler_ == nullptr) return pw::Status::FailedPrecondition();
  // An edge seen while the interrupt was off may still be pending and would call the handler as
  // soon as the interrupt is enabled.
  am_hal_gpio_interrupt_irq_clear(GroupIrq(pin_), GroupBit(pin_));
  PW_TRY(ToPwStatus(am_hal_gpio_interrupt_control(
      AM_HAL_GPIO_INT_CHANNEL_0,
      enable ? AM_HAL_GPIO_INT_CTRL_INDV_ENABLE : AM_HAL_GPIO_INT_CTRL_INDV_DISABLE, pin_)));
  interrupt_enabled_ = enable;
  return pw::OkStatus();
}

// Unlike DoGetState, has no context or enable check, because interrupt handlers call it.
State DigitalInInterrupt::SampleState() const {
  uint32_t level = 0;
  if (am_hal_gpio_state_read(pin_, AM_HAL_GPIO_INPUT_READ, &level) != AM_HAL_STATUS_SUCCESS) {
    return State::kInactive;
  }
  return StateFor(level, polarity_);
}

void DigitalInInterrupt::HandleInterrupt() {
  // For a single-edge trigger the state follows from the edge and the line is not read, so after a
  // short pulse it can differ from the line's present state. Only kBothEdges needs a sample to
  // tell the edges apart.
  State state = State::kInactive;
  switch (trigger_) {
    case InterruptTrigger::kActivatingEdge:
      state = State::kActive;
      break;
    case InterruptTrigger::kDeactivatingEdge:
      state = State::kInactive;
      break;
    case InterruptTrigger::kBothEdges:
      state = SampleState();
      break;
  }
  if (handler_ != nullptr) handler_(state);
}

// --- DigitalInterruptController -------------------------------------------------

std::array<std::atomic<DigitalInterrupt*>, AM_HAL_PIN_TOTAL_GPIOS>
    DigitalInterruptController::handlers_{};

void DigitalInterruptController::RegisterInterruptHandler(uint32_t pin, DigitalInterrupt* handler) {
  if (pin < AM_HAL_PIN_TOTAL_GPIOS) handlers_[pin].store(handler, std::memory_order_release);
}

void DigitalInterruptController::DeregisterInterruptHandler(uint32_t pin) {
  if (pin < AM_HAL_PIN_TOTAL_GPIOS) handlers_[pin].store(nullptr, std::memory_order_release);
}

void DigitalInterruptController::EnableInterrupts() {
  for (uint32_t irq = AM_HAL_GPIO_IRQ_BASE; irq < AM_HAL_GPIO_IRQ_BASE + AM_HAL_GPIO_IRQ_COUNT;
       ++irq) {
    NVIC_SetPriority(static_cast<IRQn_Type>(irq), kGpioPriority);
    NVIC_EnableIRQ(static_cast<IRQn_Type>(irq));
  }
}

void DigitalInterruptController::HandleInterrupt() {
  // IPSR holds the exception number, and external interrupts start at 16: exception 74 is
  // interrupt 58, group 2.
  const uint32_t irq = __get_IPSR() - 16;
  const uint32_t group = irq - AM_HAL_GPIO_IRQ_BASE;
  // The subtraction is unsigned, so an interrupt below the base wraps to a large group and is
  // turned away here too.
  if (group >= AM_HAL_GPIO_IRQ_COUNT) return;
  uint32_t mask = 0;
  am_hal_gpio_interrupt_irq_status_get(irq, true, &mask);
  // Cleared before the handlers run: an edge during them interrupts again.
  am_hal_gpio_interrupt_irq_clear(irq, mask);
  while (mask != 0) {
    // Takes the lowest set bit, and the next line removes it. In group 1, mask 0x2002 gives bit 1
    // (pin 33) and then bit 13 (pin 45).
    const uint32_t bit = static_cast<uint32_t>(__builtin_ctz(mask));
    mask &= mask - 1;
    DigitalInterrupt* handler = handlers_[32 * group + bit].load(std::memory_order_acquire);
    // An entry is null when no handler is registered; the edge has been cleared already and is
    // dropped.
    if (handler != nullptr) handler->HandleInterrupt();
  }
}

// --- GpioOneShotInterrupt -------------------------------------------------------

void GpioOneShotInterrupt::DoEnable(bool enable) {
  PW_CHECK(!armed_, "disarm GpioOneShotInterrupt before enabling/disabling");
  if (enable) {
    // The edge says nothing of the line now: a line that is inactive again
    // (a glitch) leaves the callback armed for the next edge.
    pin_.SetInterruptHandler(InterruptTrigger::kActivatingEdge,
                             [this](State) { InterruptHandler(pin_.SampleState()); })
        .IgnoreError();
    // The interrupt comes last, since DoEnableInterruptHandler refuses a pin that is not enabled
    // or has no handler.
    pin_.Enable().IgnoreError();
    pin_.EnableInterruptHandler().IgnoreError();
  } else {
    // The handler and its interrupt go before the pin, because DigitalInInterrupt refuses to be
    // disabled while its interrupt is on.
    pin_.ClearInterruptHandler().IgnoreError();
    pin_.Disable().IgnoreError();
  }
  enabled_ = enable;
}

void GpioOneShotInterrupt::DoArm(Callback&& callback) {
  PW_CHECK(enabled_, "enable GpioOneShotInterrupt before arming/disarming");
  // Keeps the pin's interrupt out between storing the callback and sampling the line; otherwise
  // both paths could try to take the same callback.
  std::lock_guard lock(lock_);
  callback_ = std::move(callback);
  // An empty callback disarms.
  armed_ = callback_ != nullptr;
  if (!armed_) return;
  // A line that is already active gives no new edge, so it is served here. The callback then runs
  // inside this call, with the lock still held.
  if (pin_.SampleState() == State::kActive) {
    PW_LOG_INFO("Interrupt asserted when arming");
    InterruptHandler(State::kActive);
  }
}

void GpioOneShotInterrupt::InterruptHandler(State sampled_state) {
  if (callback_ == nullptr || sampled_state != State::kActive) return;
  // The callback is taken out and the object disarmed before the call, so nothing written here
  // afterwards can undo what the callback does.
  Callback callback = std::move(callback_);
  callback_ = nullptr;
  armed_ = false;
  callback();
}

}  // namespace vek::hardware::ambiq::apollo5

// Has C linkage so that a vector table can refer to it by its plain name. One function serves all
// the groups, as HandleInterrupt works out the group from the running exception.
extern "C" void am_gpio_interrupt(void) {
  vek::hardware::ambiq::apollo5::DigitalInterruptController::HandleInterrupt();
}
