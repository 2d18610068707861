/*
 * Masks interrupts first and only then looks at locked_, so the test and the later set cannot be
 * split by an interrupt the mask covers. The lock records which form of masking it used, and
 * unlock() undoes that same form.
 */
#include "pw_sync/interrupt_spin_lock.h"

#include "pw_assert/check.h"
#include "pw_interrupt/context.h"
#include "task.h"

namespace pw::sync {

void InterruptSpinLock::lock() {
  if (interrupt::InInterruptContext()) {
    const UBaseType_t saved = taskENTER_CRITICAL_FROM_ISR();
    PW_CHECK(!locked_, "Recursive InterruptSpinLock::lock() detected");
    // Stored only after the check, so a recursive lock does not overwrite the holder's mask.
    saved_mask_ = saved;
    locked_in_interrupt_ = true;
  } else {
    taskENTER_CRITICAL();
    PW_CHECK(!locked_, "Recursive InterruptSpinLock::lock() detected");
    locked_in_interrupt_ = false;
  }
  locked_ = true;
}

bool InterruptSpinLock::try_lock() {
  if (interrupt::InInterruptContext()) {
    const UBaseType_t saved = taskENTER_CRITICAL_FROM_ISR();
    if (locked_) {
      // A failed try puts back the mask it found; the holder's state is untouched.
      taskEXIT_CRITICAL_FROM_ISR(saved);
      return false;
    }
    saved_mask_ = saved;
    locked_in_interrupt_ = true;
  } else {
    taskENTER_CRITICAL();
    if (locked_) {
      taskEXIT_CRITICAL();
      return false;
    }
    locked_in_interrupt_ = false;
  }
  locked_ = true;
  return true;
}

void InterruptSpinLock::unlock() {
  PW_CHECK(locked_, "InterruptSpinLock::unlock() of a free lock");
  // Cleared while interrupts are still masked: once the mask is lifted, a handler may take the
  // lock at once.
  locked_ = false;
  if (locked_in_interrupt_) {
    taskEXIT_CRITICAL_FROM_ISR(saved_mask_);
  } else {
    taskEXIT_CRITICAL();
  }
}

}  // namespace pw::sync
