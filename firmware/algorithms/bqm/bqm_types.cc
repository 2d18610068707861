/*
 * Supplies the algorithm's fixed settings, plus an error name lookup and the scaling of
 * acceleration to counts. CreateAlgorithmConfiguration takes the ranges and quantization of one
 * model, hands them to the filters and the score, and adds mask settings that are the same for
 * either model. No state is kept, so an id gives the same settings on every call.
 */
#include "bqm/bqm_types.h"

namespace tarvix::device::algorithms::bqm {
namespace {

// Indexed by the enum's value, so the order must follow BqmErrorEventType. A name missing at the
// end would still compile and leave a null pointer.
constexpr const char* kErrorEventNames[kNumErrorEventTypes] = {
    "kSynchronizerAddSampleErrorPpg",
    "kSynchronizerAddSampleErrorAccel",
    "kDownsamplerErrorPpg",
    "kDownsamplerErrorAccel",
    "kTimestampJumpDetectedAccel",
    "kTimestampJumpDetectedPpg",
    "kTimestampJumpDetectedPpgController",
    "kPpgPreprocessorEmaFilterError",
    "kPpgPreprocessorMinMaxNormalizationFilterError",
    "kOximetryPreprocessorError",
    "kInferenceRequestFailure",
    "kInferenceResultFailure",
    "kPostProcessorFailure",
    "kStaleSignalQualityMask",
    "kStaleSleepWakeMask",
    "kDroppedSignalQualityMask",
    "kDroppedSleepWakeMask",
};

// AC extraction: the step limit, a low-pass and a high-pass section.
constexpr tarvix::algorithms::ExtractAc::Configuration kAcExtraction = {
    6000.0f,
    {0.17508765f, 0.35017529f, 0.17508765f, 0.47338545f, -0.26070109f},
    {1.0f, -2.0f, 1.0f, 1.8256699f, -0.84255111f},
};
constexpr float kAmplitudeTrackingFactor = 0.0005f;

}  // namespace

const char* ToString(BqmErrorEventType type) {
  const size_t i = static_cast<size_t>(type);
  return i < kNumErrorEventTypes ? kErrorEventNames[i] : "kUnknownErrorEventType";
}

// Fractions are cut toward zero, and each product must fit in int16_t.
AccelerometerCountsData ToCounts(const AccelerometerData& data) {
  return {data.timestamp_ns, static_cast<int16_t>(data.x * kAccelerometerCountsPerMps2),
          static_cast<int16_t>(data.y * kAccelerometerCountsPerMps2),
          static_cast<int16_t>(data.z * kAccelerometerCountsPerMps2)};
}

ModelConfiguration GetModelConfiguration(ModelId id) {
  // Any id other than kModel3 gets the second set. For kModel3, three channels of 1750 plus 110
  // make 5360, the input size the night test expects.
  if (id == ModelId::kModel3) {
    return {1750,
            110,
            true,
            {-3.35f, 2.95f},
            {-5.06f, 5.11f},
            {-4.65f, 4.63f},
            {-0.51f, 0.54f},
            {0.018237649f, -73},
            {0.074778087f, -30}};
  }
  return {1750,
          109,
          true,
          {-2.0f, 1.6f},
          {-2.0f, 1.8f},
          {-2.0f, 1.7f},
          {-0.2f, 0.2f},
          {0.012998326f, -51},
          {0.046850346f, -9}};
}

AlgorithmConfiguration CreateAlgorithmConfiguration(ModelId id) {
  const ModelConfiguration model = GetModelConfiguration(id);
  AlgorithmConfiguration config{};
  config.model = model;
  // The channels differ only in range; they share one input quantization because their samples
  // feed the same model.
  config.green = {kAcExtraction, kAmplitudeTrackingFactor, model.green, model.input};
  config.red = {kAcExtraction, kAmplitudeTrackingFactor, model.red, model.input};
  config.infrared = {kAcExtraction, kAmplitudeTrackingFactor, model.infrared, model.input};
  config.oximetry = {10, 10.0f, model.dc_ratio, model.input};
  config.output = model.output;
  // A flat channel has R² 0, which passes a threshold of 0 but not 0.25, so flat red or infrared
  // makes a bad second.
  config.signal_quality = {0.5f, 0.01f, 25, {0.25f, 0.0f, 0.0f}};
  config.wakeful_movement = {60, 11, 100000.0f, 11, 3, 30, 5, 0.1f};
  return config;
}

}  // namespace tarvix::device::algorithms::bqm
