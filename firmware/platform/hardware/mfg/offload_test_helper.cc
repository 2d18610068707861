// Checks that an interrupt line and the two I2C lines, SCL and SDA, can be seen toggling. Start
// arms a handler on each line, the handlers set one flag per line, Stop disarms them, and
// LogResult turns the flags into a verdict. in_test_ keeps Start and Stop in alternation.
#define PW_LOG_MODULE_NAME "MFG"

#include "vek/hardware/mfg/offload_test_helper.h"

#include "pw_log/log.h"
#include "pw_status/try.h"

namespace vek::hardware::mfg {

pw::Status OffloadTestHelper::Arm(pw::digital_io::DigitalInInterrupt& line,
                                  pw::digital_io::InterruptHandler&& handler) {
  PW_TRY(line.Enable());
  // SetInterruptHandler requires that no handler is set, so one left from an earlier run is
  // removed first. Having none to remove is no problem, hence the ignored status.
  line.ClearInterruptHandler().IgnoreError();
  PW_TRY(line.SetInterruptHandler(pw::digital_io::InterruptTrigger::kActivatingEdge,
                                  std::move(handler)));
  return line.EnableInterruptHandler();
}

pw::Status OffloadTestHelper::Start() {
  if (in_test_.load()) {
    PW_LOG_WARN("[%s] Test already started, not starting a new test", name_);
    return pw::Status::FailedPrecondition();
  }
  PW_LOG_INFO("[%s] Starting test", name_);
  PW_TRY(Arm(interrupt_, [this](pw::digital_io::State) {
    interrupt_seen_.store(true);
    interrupt_edges_.fetch_add(1);
  }));
  PW_TRY(Arm(scl_, [this](pw::digital_io::State) { scl_seen_.store(true); }));
  PW_TRY(Arm(sda_, [this](pw::digital_io::State) { sda_seen_.store(true); }));
  // Cleared after arming, so edges seen while the lines were being set up do not count towards the
  // result.
  interrupt_seen_.store(false);
  scl_seen_.store(false);
  sda_seen_.store(false);
  interrupt_edges_.store(0);
  in_test_.store(true);
  return pw::OkStatus();
}

pw::Status OffloadTestHelper::Stop() {
  if (!in_test_.load()) {
    PW_LOG_WARN("[%s] Not currently in a test; cannot end", name_);
    return pw::Status::FailedPrecondition();
  }
  PW_LOG_INFO("[%s] Ending test", name_);
  for (pw::digital_io::DigitalInInterrupt* line : {&interrupt_, &scl_, &sda_}) {
    // Errors are ignored so that one failing line does not keep the others from being released.
    // The flags are left alone, so LogResult still works after Stop.
    line->ClearInterruptHandler().IgnoreError();
    line->Disable().IgnoreError();
  }
  in_test_.store(false);
  return pw::OkStatus();
}

bool OffloadTestHelper::LogResult() {
  const bool interrupt = interrupt_seen_.load();
  const bool scl = scl_seen_.load();
  const bool sda = sda_seen_.load();
  // One rising edge per line is enough; the edge count plays no part in the verdict.
  if (interrupt && scl && sda) {
    PW_LOG_INFO("[%s] Test PASSED", name_);
    return true;
  }
  PW_LOG_ERROR("[%s] Test FAILED", name_);
  if (!interrupt) PW_LOG_ERROR("[%s] Interrupt pin not working", name_);
  if (!scl) PW_LOG_ERROR("[%s] I2c scl pin not working", name_);
  if (!sda) PW_LOG_ERROR("[%s] I2c sda pin not working", name_);
  return false;
}

}  // namespace vek::hardware::mfg
