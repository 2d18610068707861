// Model 20 ("SpectralStepCounter") for an inference without a board.
//
// PLACEHOLDER: no trained weights exist for this model yet. The bytes below
// only mark the slot; the ML service cannot load them as a model (every
// inference through them fails and is counted, and the arbitration stays in
// the time domain). Tests give the inference a double with scripted
// outputs. The board's model table has its own placeholder of the model's
// sizes (126 floats in, 3 out).

#include "morvel/sensors/stepdetection/spectral_step_counter.h"

namespace vek::ml {
namespace models {
alignas(16) const uint8_t kSpectralStepsModel[] = {'P', 'L', 'A', 'C', 'E', 'H', 'O', 'L',
                                                   'D', 'E', 'R', ':', '2', '0', 0,   0};
}  // namespace models

const ModelConfig kSpectralStepsModelConfig = {kSpectralStepsModelId, "SpectralStepCounter",
                                               models::kSpectralStepsModel,
                                               sizeof(models::kSpectralStepsModel), 0};
}  // namespace vek::ml
