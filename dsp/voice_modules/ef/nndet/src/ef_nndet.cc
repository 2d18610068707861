// Neural detector. Its region, from its start: the model runner, the
// resampled-block buffer (2 bytes a sample, rounded up to 8) and the
// resampler's memory (rounded up to 8).
#include "ef_nndet.h"

#include <cstring>

#include "vpb_blocks.h"

namespace {

uint32_t Up8(uint32_t v) { return (v + 7u) & ~7u; }

struct Sizes {
  uint32_t runner;
  uint32_t block;
  uint32_t resampler;
  uint32_t total;
};

// The region's parts for cfg, with the resampler configured in *resamp.
bool Size(const ef_nd_cfg_t* cfg, vpb_resamp_state_t* resamp, Sizes* s) {
  if (efnn_model_setup(nullptr, nullptr, nullptr, 0, nullptr, 0, &s->runner, 0) != 0) {
    return false;
  }
  int32_t out_len = 0;
  int32_t mem = 0;
  if (vpb_resamp_config(resamp, static_cast<int32_t>(cfg->input_rate),
                        static_cast<int32_t>(cfg->model_rate), 16,
                        static_cast<int32_t>(cfg->resamp_frame), &out_len) != 0 ||
      vpb_resamp_get_mem_size(resamp, &mem) != 0 || out_len <= 0 || mem < 0) {
    return false;
  }
  s->block = Up8(2u * static_cast<uint32_t>(out_len));
  s->resampler = Up8(static_cast<uint32_t>(mem));
  s->total = s->runner + s->block + s->resampler;
  return true;
}

bool Asked(const ef_nd_cfg_t* cfg) {
  return (cfg->decision_mask & 0xFu) != 0 || EF_ND_OUTPUT_GAIN(*cfg) != 0;
}

template <typename T>
T* FromWord(uint32_t word) {
  return reinterpret_cast<T*>(static_cast<uintptr_t>(word));
}

}  // namespace

extern "C" int32_t ef_nndet_setup(const ef_nd_cfg_t* cfg, ef_nndet_state_t* state, void* region,
                                  uint32_t region_size, uint32_t* size_out, uint32_t debug) {
  if (cfg == nullptr || size_out == nullptr) return 1;
  vpb_resamp_state_t resamp;
  Sizes sizes;
  if (!Size(cfg, &resamp, &sizes)) return 1;
  *size_out = sizes.total;
  if (state == nullptr || region == nullptr) return 0;
  if (region_size < sizes.total) return 1;

  std::memset(state, 0, sizeof(*state));
  // A cleared counter would hold a decision on the first block.
  for (ef_nd_decision_t& d : state->decisions) d.counter = -1;
  state->debug = debug;
  auto* base = static_cast<uint8_t*>(region);
  if (efnn_model_setup(&state->runner, FromWord<npx_util_handle_t>(cfg->accel_handle),
                       FromWord<const void>(cfg->model_blob), cfg->model_size, base, sizes.runner,
                       nullptr, 0) != 0) {
    state->runner = nullptr;
    return 1;
  }
  state->full_scale = 32767;
  state->block = reinterpret_cast<int16_t*>(base + sizes.runner);
  state->block_size = sizes.block;
  std::memset(state->block, 0, sizes.block);
  state->resamp_mem = base + sizes.runner + sizes.block;
  state->resamp_size = sizes.resampler;
  state->resamp_cfg = resamp;
  if (vpb_resamp_init(&state->resamp_cfg, state->resamp_mem,
                      static_cast<int32_t>(state->resamp_size)) != 0) {
    return 1;
  }
  return 0;
}

extern "C" int32_t ef_nndet_push(const ef_nd_cfg_t* cfg, ef_nndet_state_t* state, int32_t flag,
                                 const int16_t* samples, int32_t count) {
  if (cfg == nullptr || state == nullptr || samples == nullptr) return 1;
  if (flag != 0 || cfg->enable == 0 || !Asked(cfg)) return 0;
  if (state->block == nullptr || state->resamp_mem == nullptr) return 1;
  return vpb_resamp_process(&state->resamp_cfg, state->resamp_mem, samples, count, state->block,
                            static_cast<int32_t>(state->block_size / 2)) == 0
             ? 0
             : 1;
}

extern "C" int32_t efnn_hold_update(const efnn_model_t* runner, const ef_nd_decision_cfg_t* params,
                                    ef_nd_decision_t* state) {
  int32_t score = 0;
  if (params == nullptr || state == nullptr || efnn_model_get_score(runner, &score) != 0) return 4;
  state->instant = 0;
  if (score > params->threshold) {
    state->instant = 1;
    state->counter = static_cast<int32_t>(params->hold);
  }
  if (state->counter >= 0) {
    state->held = 1;
    --state->counter;
  } else {
    state->held = 0;
  }
  return 0;
}

extern "C" int32_t ef_nndet_run(const ef_nd_cfg_t* cfg, ef_nndet_state_t* state, int32_t flag) {
  if (cfg == nullptr || state == nullptr) return 1;
  if (flag != 0 || !Asked(cfg) || cfg->enable == 0 || state->block_size < EFNN_MODEL_BLOCK_BYTES) {
    return 0;
  }
  if (state->runner == nullptr || state->block == nullptr) return 1;
  int32_t result = 0;
  const uint32_t blocks = state->block_size / EFNN_MODEL_BLOCK_BYTES;
  for (uint32_t b = 0; b < blocks; ++b) {
    // A block the model could not score leaves the decisions as they were.
    if (efnn_model_run(state->runner, state->block + b * EFNN_MODEL_BLOCK) != 0 ||
        efnn_model_get_score(state->runner, &state->score) != 0) {
      result = 1;
      continue;
    }
    for (int i = 0; i < EF_ND_MASKED_DECISIONS; ++i) {
      if ((cfg->decision_mask & (1u << i)) != 0 &&
          efnn_hold_update(state->runner, &cfg->decisions[i], &state->decisions[i]) != 0) {
        result = 1;
      }
    }
    if (EF_ND_OUTPUT_GAIN(*cfg) != 0) {
      state->prev_held[0] = state->decisions[4].held;
      state->prev_held[1] = state->decisions[5].held;
      for (int i = 0; i < 2; ++i) {
        if (efnn_hold_update(state->runner, &cfg->gain_decisions[i], &state->decisions[4 + i]) !=
            0) {
          result = 1;
        }
      }
    }
  }
  return result;
}
