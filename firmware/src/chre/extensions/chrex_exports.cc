// The extensions that nanoapps loaded from the host may import, by name.

#include "chre/extensions/chrex.h"
#include "chre/loader/nanoapp_loader.h"
#include "vek/mf_services/event_publisher/chrex.h"

namespace chre {
namespace {

// A function pointer doesn't convert to void* by itself. Taking F* lets one helper serve every
// signature in the table.
template <typename F>
void* Address(F* function) {
  return reinterpret_cast<void*>(function);
}

// Each name is what a nanoapp imports by, so it must stay in step with the function beside it: a
// mismatch compiles without complaint.
const ExportedSymbol kExtensionExports[] = {
    {"chrexTflmRequestInference", Address(&::chrexTflmRequestInference)},
    {"chrexSetVudRegistryProp", Address(&::chrexSetVudRegistryProp)},
    {"chrexBleSendNotify", Address(&::chrexBleSendNotify)},
    {"chrexBleSendMotionGatingEvent", Address(&::chrexBleSendMotionGatingEvent)},
    {"chrexPublishArEvent", Address(&::chrexPublishArEvent)},
    {"chrexPublishExerciseTypeEvent", Address(&::chrexPublishExerciseTypeEvent)},
    {"chrexPublishFloatSensorSample", Address(&::chrexPublishFloatSensorSample)},
    {"chrexRegisterForHeartRateGatingEvents", Address(&::chrexRegisterForHeartRateGatingEvents)},
};

}  // namespace

// Hands out a pointer to the static table, which the caller must not free.
size_t boardExtensionExports(const ExportedSymbol** symbols) {
  *symbols = kExtensionExports;
  // The count follows from the array, so a new entry needs no other change.
  return sizeof(kExtensionExports) / sizeof(kExtensionExports[0]);
}

}  // namespace chre
