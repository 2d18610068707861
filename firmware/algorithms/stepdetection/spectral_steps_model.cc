// Model 20 ("SpectralStepCounter") in the board's model table.
//
// PLACEHOLDER: no trained weights exist for this model yet. The bytes below
// only mark the slot; the ML service cannot load them as a model, so the
// spectral counter's arbitration stays in the time domain on a board that
// has no trained model (every inference fails and is counted). Tests give
// the inference a double with scripted outputs.

#include "morvel/sensors/stepdetection/spectral_step_counter.h"

namespace vek::ml {
namespace models {
alignas(16) const uint8_t kSpectralStepsModel[] = {'P', 'L', 'A', 'C', 'E', 'H', 'O', 'L',
                                                   'D', 'E', 'R', ':', '2', '0', 0,   0};
}  // namespace models

const ModelConfig kSpectralStepsModelConfig = {
    kSpectralStepsModelId, "SpectralStepCounter", models::kSpectralStepsModel,
    sizeof(models::kSpectralStepsModel), 0};
}  // namespace vek::ml
