#include "vek/device/palvine/ml_models.h"

#include <array>
#include <cstdint>

namespace vek::device::palvine::ml_models {

#define VEK_ML_MODEL_DATA(id)               \
  extern const uint32_t kMlModel##id##Size; \
  extern const uint8_t kMlModel##id[]
VEK_ML_MODEL_DATA(0);
VEK_ML_MODEL_DATA(1);
VEK_ML_MODEL_DATA(2);
VEK_ML_MODEL_DATA(3);
VEK_ML_MODEL_DATA(4);
VEK_ML_MODEL_DATA(5);
VEK_ML_MODEL_DATA(7);
VEK_ML_MODEL_DATA(8);
VEK_ML_MODEL_DATA(10);
VEK_ML_MODEL_DATA(11);
VEK_ML_MODEL_DATA(12);
VEK_ML_MODEL_DATA(13);
VEK_ML_MODEL_DATA(14);
VEK_ML_MODEL_DATA(16);
VEK_ML_MODEL_DATA(17);
VEK_ML_MODEL_DATA(18);
VEK_ML_MODEL_DATA(19);
VEK_ML_MODEL_DATA(20);
#undef VEK_ML_MODEL_DATA

namespace {

// {id, name, data, size, resource variables}
#define VEK_ML_MODEL(id, name, variables) \
  vek::ml::ModelConfig { id, name, kMlModel##id, kMlModel##id##Size, variables }

const std::array<vek::ml::ModelConfig, 5> kLowLatency = {
    VEK_ML_MODEL(0, "model_0", 0),   VEK_ML_MODEL(4, "model_4", 0),
    VEK_ML_MODEL(13, "model_13", 0), VEK_ML_MODEL(14, "model_14", 0),
    VEK_ML_MODEL(19, "model_19", 0),
};

const std::array<vek::ml::ModelConfig, 11> kHighLatency = {
    VEK_ML_MODEL(1, "model_1", 12),  VEK_ML_MODEL(2, "model_2", 0),
    VEK_ML_MODEL(3, "model_3", 15),  VEK_ML_MODEL(5, "model_5", 0),
    VEK_ML_MODEL(8, "model_8", 0),   VEK_ML_MODEL(7, "model_7", 0),
    VEK_ML_MODEL(16, "model_16", 0), VEK_ML_MODEL(18, "model_18", 0),
    VEK_ML_MODEL(17, "model_17", 8), VEK_ML_MODEL(10, "model_10", 0),
    VEK_ML_MODEL(20, "model_20", 0),
};

const std::array<vek::ml::ModelConfig, 2> kBackground = {
    VEK_ML_MODEL(11, "model_11", 1),
    VEK_ML_MODEL(12, "model_12", 0),
};

#undef VEK_ML_MODEL

}  // namespace

pw::span<const vek::ml::ModelConfig> LowLatencyModels() { return kLowLatency; }
pw::span<const vek::ml::ModelConfig> HighLatencyModels() { return kHighLatency; }
pw::span<const vek::ml::ModelConfig> BackgroundModels() { return kBackground; }

}  // namespace vek::device::palvine::ml_models
