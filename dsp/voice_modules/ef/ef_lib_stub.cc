// Stand-in EF library: the table contract with its sizes and ids, audio
// passed through on the primary output; the echo-canceller (LEC) output runs
// the time-domain echo canceller and the frequency-domain adaptive filter on
// near channel 0 against far channel 0 (16 kHz, 20 ms frames), and the noise
// reduction (NR) output runs noise suppression and level control on the LEC
// output, until the EF frame process lands. The suppression chain's states
// live in the data memory behind the stub's own part of it.
#include <cstddef>
#include <cstring>

#include "voice/ef_lib.h"
#include "voice/vx_stub_lib.h"
#include "vpb_blocks.h"
#include "vpb_echo.h"
#include "vpb_nr_chain.h"
#include "vx_fixed.h"

namespace {

constexpr vx::stub::MonitorAnswer kMonitors[] = {
    {0x8, 0x2000},    {0x1015, 0x2001}, {0x1011, 0x2002}, {0x1012, 0x2003}, {0x1014, 0x2004},
    {0x1013, 0x2005}, {0x9, 0x2012},    {0x1022, 0x2011}, {0xC, 0x2010},    {0x10, 0x2018},
    {0x1C, 0x201F},   {0x15, 0x2020},   {0x1023, 0x2021},
};

constexpr vx::stub::Config kConfig{
    EF_LIB_MEM_SIZE,         false,           0, 0, false, 4, 3, kMonitors, std::size(kMonitors),
    EF_LIB_PID_ACCEL_HANDLE, EF_LIB_PID_MODEL};

// ---- The echo stage in the instance memory behind the stub's state -----------
constexpr int32_t kTaps = 640;
constexpr int32_t kHalf = 160;  // the cancellers' frame: half of a 20 ms frame
constexpr int32_t kN = 256;     // framing of the frequency-domain filter
constexpr int32_t kBins = kN / 2 + 1;

struct EchoStage {
  vpb_lec_cfg_t lec_cfg;
  vpb_fdaf_cfg_t fdaf_cfg;
  vpb_lec_state_t* lec;
  vpb_fdaf_state_t* fdaf;
  int16_t far_hist[kHalf];
  int16_t mic_hist[kHalf];
  int32_t ola[kHalf];
  int32_t spec[2 * kBins];
  int32_t far_bins[kBins], far_pow[kBins], mic_bins[kBins], mic_pow[kBins], est[kBins];
  int16_t lec_scratch[VPB_LEC_FRAME_MAX];
  alignas(8) uint8_t fdaf_work[20 * kBins];  // int32 arrays inside
  int32_t scratch[VPB_SYNTHESIS_SCRATCH_WORDS];
  vpb_nr_chain_t* nr;  // in the data memory; null until it is installed
};

constexpr size_t Round8(size_t n) { return (n + 7) & ~static_cast<size_t>(7); }
constexpr size_t kStageAt = Round8(sizeof(vx::stub::State));
// Data memory: the stub's part, then the suppression chain (its layout,
// band statistics and band floor for 129 bins fit in this).
constexpr uint32_t kNrAt = (uint32_t)Round8(vx::stub::kDataSize);
constexpr uint32_t kNrBytes = 131072;
constexpr uint32_t kEfDataSize = kNrAt + kNrBytes;

EchoStage* StageOf(void* handle) {
  return reinterpret_cast<EchoStage*>(static_cast<uint8_t*>(handle) + kStageAt);
}

// Lays the stage out after the stub state; false when the memory is short.
bool InitStage(void* memory, uint32_t size) {
  auto* st = StageOf(memory);
  size_t at = kStageAt + Round8(sizeof(EchoStage));
  if (at > size) return false;
  std::memset(st, 0, sizeof(*st));
  vpb_lec_default_cfg(&st->lec_cfg, kTaps);
  vpb_fdaf_default_cfg(&st->fdaf_cfg);
  const int32_t lec_size = vpb_lec_init(&st->lec_cfg, nullptr, 1, 1, 0, 1, 0, 2, kHalf, 0);
  const int32_t fdaf_size = vpb_fdaf_init(&st->fdaf_cfg, nullptr, 1, 1, kBins, kBins);
  if (lec_size <= 0 || fdaf_size <= 0 ||
      at + Round8((size_t)lec_size) + Round8((size_t)fdaf_size) > size) {
    return false;
  }
  uint8_t* base = static_cast<uint8_t*>(memory);
  st->lec = reinterpret_cast<vpb_lec_state_t*>(base + at);
  at += Round8((size_t)lec_size);
  st->fdaf = reinterpret_cast<vpb_fdaf_state_t*>(base + at);
  std::memset(st->fdaf, 0, (size_t)fdaf_size);
  return vpb_lec_init(&st->lec_cfg, st->lec, 1, 1, 0, 1, 0, 2, kHalf, 0) == 0 &&
         vpb_fdaf_init(&st->fdaf_cfg, st->fdaf, 1, 1, kBins, kBins) == 0;
}

int16_t Analyse(EchoStage* st, int16_t* hist, const int16_t* x, int32_t* packed) {
  int16_t e = 0;
  vpb_frame_analysis(hist, x, kHalf, st->spec, &e, kN, 1, st->scratch);
  for (int32_t b = 0; b < kBins; ++b) packed[b] = vx_pack_q15x2(st->spec[2 * b], st->spec[2 * b + 1]);
  return e;
}

// One 160-sample half: the time-domain canceller in place on `lec`, then the
// frequency-domain filter through analysis and synthesis.
void RunHalf(EchoStage* st, int16_t* lec, const int16_t* far) {
  vpb_lec_frame_t mf = {1, 1, kHalf, {lec}};
  vpb_lec_frame_t rf = {0, 1, kHalf, {const_cast<int16_t*>(far)}};
  vpb_lec_process(&st->lec_cfg, st->lec, &mf, &rf, 0, 0, st->lec_scratch);
  const int16_t ef = Analyse(st, st->far_hist, far, st->far_bins);
  int16_t em = Analyse(st, st->mic_hist, lec, st->mic_bins);
  vx_cpow16_q31(st->far_bins, st->far_pow, kBins);
  vx_cpow16_q31(st->mic_bins, st->mic_pow, kBins);
  int32_t* spec[1] = {st->mic_bins};
  const int32_t* pow[1] = {st->mic_pow};
  int32_t* est[1] = {st->est};
  int16_t est_exp = 0;
  vpb_fdaf_process(&st->fdaf_cfg, st->fdaf, st->fdaf_work, (int32_t)sizeof(st->fdaf_work),
                   st->far_bins, st->far_pow, ef, spec, pow, &em, est, &est_exp, 1, 0);
  vpb_frame_synthesis(st->ola, st->mic_bins, em, lec, kHalf, kN, 1, st->scratch);
}

// Lays the suppression chain out in the installed data memory; it stays off
// when the memory is short or not 8-byte aligned.
void InitNr(void* handle) {
  const vx::stub::State* s = vx::stub::StateOf(handle);
  EchoStage* st = StageOf(handle);
  st->nr = nullptr;
  if (s == nullptr || s->installed == 0 || s->data == nullptr || s->data_size < kEfDataSize) {
    return;
  }
  vpb_nr_tuning_t t;
  vpb_nr_default_tuning(&t);
  t.level_control = 1;
  t.level_gate = 1;
  t.level.release_w = 30310;  // 0.925: the held level follows the gated speech
  void* at = static_cast<uint8_t*>(s->data) + kNrAt;
  if (vpb_nr_chain_init(&t, at, (int32_t)kNrBytes) == 0) st->nr = static_cast<vpb_nr_chain_t*>(at);
}

}  // namespace

extern "C" int32_t ef_lib_get_mem_req(uint32_t query_id, void* mem_req, int32_t static_cfg_id,
                                      void* static_cfg, uint32_t rec_size, uint32_t* alignment) {
  return vx::stub::GetMemReq(kConfig, query_id, mem_req, static_cfg_id, static_cfg, rec_size,
                             alignment);
}

extern "C" int32_t ef_lib_init(void** handle, void* memory, uint32_t size, void* static_cfg) {
  const int32_t rc = vx::stub::Init(kConfig, handle, memory, size, static_cfg);
  if (rc != 0) return rc;
  return InitStage(memory, size) ? 0 : 1;
}

extern "C" int32_t ef_lib_set_param(void* handle, uint32_t param_id, void* payload,
                                    uint32_t size) {
  const int32_t rc = vx::stub::SetParam(kConfig, handle, param_id, payload, size);
  if (rc == 0 && param_id == SONVYRE_PID_DATA_MEM) InitNr(handle);
  return rc;
}

extern "C" int32_t ef_lib_get_param(void* handle, uint32_t param_id, void* buffer,
                                    uint32_t buffer_size, uint32_t* actual_size) {
  const int32_t rc =
      vx::stub::GetParam(kConfig, handle, param_id, buffer, buffer_size, actual_size);
  if (rc == 0 && param_id == SONVYRE_PID_DATA_SIZE) {
    // The data memory is asked for anew: the chain waits for its installation.
    StageOf(handle)->nr = nullptr;
    std::memcpy(buffer, &kEfDataSize, sizeof(kEfDataSize));
  }
  return rc;
}

extern "C" int32_t ef_lib_process(void* handle, void* out_desc, uint32_t out_desc_size,
                                  void* in_desc, uint32_t in_desc_size) {
  const int32_t rc =
      vx::stub::Process(kConfig, handle, out_desc, out_desc_size, in_desc, in_desc_size);
  if (rc != 0) return rc;
  const vx::stub::State* s = vx::stub::StateOf(handle);
  sonvyre_out_desc_t out;
  std::memcpy(&out, out_desc, sizeof(out));
  sonvyre_in_desc_t in{};
  std::memcpy(&in, in_desc, in_desc_size);
  const int16_t* far = in.ptrs[kConfig.near_ptrs];
  if (s == nullptr || s->io.sample_rate != 16000 || out.lec == nullptr || far == nullptr ||
      in.ptrs[0] == nullptr || in.samples != 2 * kHalf || out.frame_len != 2 * kHalf) {
    return 0;  // the LEC output keeps near channel 0
  }
  EchoStage* st = StageOf(handle);
  for (int32_t h = 0; h < 2; ++h) RunHalf(st, out.lec + h * kHalf, far + h * kHalf);
  if (st->nr != nullptr && out.nr != nullptr) {
    for (int32_t h = 0; h < 2; ++h) {
      vpb_nr_chain_frame(st->nr, out.lec + h * kHalf, out.nr + h * kHalf);
    }
  }
  return 0;
}
