// Host input as the host reports it: presses, releases, cancels, motion,
// wheel steps and records, keys with modifiers, timer requests and passing
// time, in any order, with the captures on or off (then the elements under
// the pointer and the focus take it). Nothing may fault, a capture's turn
// always comes back to the first one, the elements a view keeps for the
// gesture and the focus stay its own, and closing the view leaves neither
// its timers nor its captures behind.
#include <cstdlib>

#include "event/input_fuzz_script.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 4 * 64) return 0;
  input_fuzz::Session session;
  if (!session.Ready()) abort();
  for (size_t at = 0; at + 4 <= size; at += 4) {
    session.Step(data + at);
    if (session.events->pointer_capture_level != 0 || session.events->key_capture_level != 0 ||
        !session.TrackedInside()) {
      abort();
    }
  }
  if (!session.CloseLeavesNothing()) abort();
  return 0;
}
