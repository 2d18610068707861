#pragma once

// What the extensions are bound to in the image: the ML service, the
// board's motion-gating line. The ML service binds itself when it starts,
// the composition root binds the line; tests bind doubles.

#include <cstddef>
#include <cstdint>
#include <memory>

#include "chre/extensions/inference_backend.h"
#include "pw_digital_io/digital_io.h"
#include "pw_status/status.h"
#include "vek/ml/model_config.h"

namespace chre {
class Nanoapp;
}  // namespace chre

namespace chre::extensions {

// The ML service's model id for a nanoapp's model id (1-18); 0 for none.
vek::ml::ModelId MlModelIdFor(uint8_t chrex_model_id);

// The board's motion-gating line (GPIO 129); null unbinds it.
void SetMotionGatingLine(pw::digital_io::DigitalOut* line);

// chrexSetVudRegistryProp for `caller`.
bool SetRegistryPropFor(const Nanoapp& caller, const char* path, const char* name,
                        const char* value);

// The result code of a GATT notification's status.
uint8_t BleNotifyResultFor(pw::Status status);

}  // namespace chre::extensions
