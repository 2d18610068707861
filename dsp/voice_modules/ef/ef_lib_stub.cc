// Stand-in EF library: the table contract with its sizes and ids, audio
// passed through on the primary output; the echo-canceller (LEC) output runs
// the DC filter bank, the time-domain echo canceller and the frequency-domain
// adaptive filter on near channel 0 against far channel 0 (16 kHz, 20 ms
// frames), and the noise reduction (NR) output runs noise suppression and
// level control on the LEC output, until the EF frame process lands. The
// suppression chain's states live in the data memory behind the stub's own
// part of it, and so do the rate paths: at 8000 Hz near and far are converted
// to 16000 Hz and both outputs back (the sample-rate converter); at 48000 Hz
// the FIR split takes 0 .. 8 kHz into two 8 kHz bands, the 32 kHz merge of
// the low half joins them (its band pair is the 48 kHz split's) and the
// converter takes them to 16 kHz; on the way back the converter, the 32 kHz
// split of the low half and the 48 kHz merge, which adds the microphone's
// band above 8 kHz back unprocessed. 32000 Hz frames keep near channel 0 on
// both outputs.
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
  vpb_biquad_bank_t dc;  // DC filter bank: a 50 Hz high-pass
  int32_t dc_state[VPB_BIQUAD_STATE_WORDS];
  vpb_nr_chain_t* nr;      // in the data memory; null until it is installed
  struct RateStage* rate;  // in the data memory, beside the chain
};

constexpr int32_t kDcCutoffHz = 50;
constexpr int32_t kFrame16 = 2 * kHalf;  // a 20 ms frame at 16 kHz
constexpr int32_t kBlock = 160;          // the 8 kHz block of the band splits
constexpr int32_t kFrame48 = 6 * kBlock;
constexpr int32_t kFrame32 = 4 * kBlock;
constexpr int32_t kConverterBytes = 3072;
// What the 48 kHz bands pass through beyond the split and merge that the
// residual is timed for (579 samples): the 32 kHz merge and split of the low
// half, the converters to 16 kHz and back and the stage's framing, together
// 739 samples at 48 kHz (the LEC output follows the microphone by 1318).
constexpr int32_t kResidualDelay = 739;
constexpr int32_t Max(int32_t a, int32_t b) { return a > b ? a : b; }
constexpr int32_t kFirWork = Max(Max(VPB_FIR_SPLIT6_WORK(kBlock), VPB_FIR_MERGE6_WORK(kBlock)),
                                 Max(VPB_FIR_SPLIT4_WORK(kBlock), VPB_FIR_MERGE4_WORK(kBlock)));

// The paths that bring 8000 and 48000 Hz frames to the 16 kHz stage and back.
// Index 0 of each pair serves near channel 0 (then the LEC output), index 1
// far channel 0 (then the NR output).
struct RateStage {
  uint32_t rate;  // the port rate the paths were laid out for
  // Converters to 16 kHz (near, far) and back (LEC, NR output): 8000 Hz
  // frames directly, 48000 Hz frames from and to the 32 kHz low half.
  vpb_resamp_state_t up8_cfg, down8_cfg, down32_cfg, up32_cfg;
  alignas(8) uint8_t to16_mem[2][kConverterBytes];
  alignas(8) uint8_t from16_mem[2][kConverterBytes];
  // 48000 Hz: near and far split to bands and merged to the low half at
  // 32 kHz; LEC and NR output split again and merged to 48 kHz with the
  // microphone's residual.
  vpb_fir_split6_state_t split6[2];
  vpb_fir_merge4_state_t merge4[2];
  vpb_fir_split4_state_t split4[2];
  vpb_fir_merge6_state_t merge6[2];
  int16_t residual[kResidualDelay + kFrame48];  // delay line, newest frame last
  int16_t far_residual[kFrame48];               // not used
  int16_t far[kFrame48];
  int16_t work[kFirWork];
  // The 16 kHz frames of the stage.
  int16_t lec16[kFrame16], far16[kFrame16], nr16[kFrame16];
};

constexpr size_t Round8(size_t n) { return (n + 7) & ~static_cast<size_t>(7); }
constexpr size_t kStageAt = Round8(sizeof(vx::stub::State));
// Data memory: the stub's part, then the suppression chain (its layout,
// band statistics and band floor for 129 bins fit in this).
constexpr uint32_t kNrAt = (uint32_t)Round8(vx::stub::kDataSize);
constexpr uint32_t kNrBytes = 131072;
constexpr uint32_t kRateAt = kNrAt + kNrBytes;
constexpr uint32_t kEfDataSize = kRateAt + (uint32_t)Round8(sizeof(RateStage));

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
  int32_t dc[5];
  vpb_biquad_coef_interp(kDcCutoffHz, dc);
  vpb_biquad_bank_init(&st->dc, dc);
  return vpb_lec_init(&st->lec_cfg, st->lec, 1, 1, 0, 1, 0, 2, kHalf, 0) == 0 &&
         vpb_fdaf_init(&st->fdaf_cfg, st->fdaf, 1, 1, kBins, kBins) == 0;
}

int16_t Analyse(EchoStage* st, int16_t* hist, const int16_t* x, int32_t* packed) {
  int16_t e = 0;
  vpb_frame_analysis(hist, x, kHalf, st->spec, &e, kN, 1, st->scratch);
  for (int32_t b = 0; b < kBins; ++b)
    packed[b] = vx_pack_q15x2(st->spec[2 * b], st->spec[2 * b + 1]);
  return e;
}

// The DC filter bank on one 16 kHz frame in place, at full precision: the
// frame is shifted up by its headroom less one for the filter and back after.
void DcFilter(EchoStage* st, int16_t* x) {
  const int32_t h = vx_headroom16(x, kFrame16);
  vx_shift16(x, x, kFrame16, h - 1);
  ef_frame_desc_t f{};
  f.channel_count = 1;
  f.block_count = 1;
  f.block_len = (int16_t)kFrame16;
  f.ch[0] = x;
  vpb_biquad_bank_run(&st->dc, &f, &f, st->dc_state, 0, 0, 1, h - 1);
  vx_shift16(x, x, kFrame16, 1 - h);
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

// One 20 ms frame at 16 kHz: DC filter, both echo cancellers in place on
// `lec`, then (when the chain is laid out) suppression into `nr`.
void RunFrame16(EchoStage* st, int16_t* lec, const int16_t* far, int16_t* nr) {
  DcFilter(st, lec);
  for (int32_t h = 0; h < 2; ++h) RunHalf(st, lec + h * kHalf, far + h * kHalf);
  if (st->nr != nullptr && nr != nullptr) {
    for (int32_t h = 0; h < 2; ++h) vpb_nr_chain_frame(st->nr, lec + h * kHalf, nr + h * kHalf);
  }
}

ef_frame_desc_t Frame(int16_t* x, int32_t blocks) {
  ef_frame_desc_t f{};
  f.channel_count = 1;
  f.block_count = (int16_t)blocks;
  f.block_len = (int16_t)kBlock;
  f.ch[0] = x;
  return f;
}

// 48 kHz to the 16 kHz stage: 0 .. 8 kHz split into two 8 kHz bands in place
// (channel k's state; the near channel's band above 8 kHz goes into the
// residual delay line), merged to the low half at 32 kHz and converted into
// x16. Near and far both take the split's residual form: without a residual
// buffer the split low-passes with another filter, and the cancellers would
// see the two through different paths.
void Down48(RateStage* r, int32_t k, int16_t* x, bool keep_residual, int16_t* x16) {
  const ef_frame_desc_t f6 = Frame(x, 6), f4 = Frame(x, 4);
  int16_t* residual = r->far_residual;
  if (keep_residual) {
    std::memmove(r->residual, r->residual + kFrame48, sizeof(int16_t) * kResidualDelay);
    residual = r->residual + kResidualDelay;
  }
  vpb_fir_split6(&r->split6[k], 0, &f6, &f6, residual, r->work);
  vpb_fir_merge4(&r->merge4[k], nullptr, 0, &f4, &f4, 0, 0, r->work);
  vpb_resamp_process(&r->down32_cfg, r->to16_mem[k], x, kFrame32, x16, kFrame16);
}

// A 16 kHz frame back to 48 kHz: converted to the low half at 32 kHz, split
// into its two bands, merged with the residual of as many samples ago as the
// bands took.
void Up48(RateStage* r, int32_t k, const int16_t* x16, int16_t* out) {
  vpb_resamp_process(&r->up32_cfg, r->from16_mem[k], x16, kFrame16, out, kFrame32);
  const ef_frame_desc_t f4 = Frame(out, 4), f6 = Frame(out, 6);
  vpb_fir_split4(&r->split4[k], nullptr, 0, &f4, &f4, r->work);
  vpb_fir_merge6(&r->merge6[k], 0, &f6, &f6, r->residual, 0, 0, r->work);
}

// Lays the rate paths out for the port rate; false when a converter does not
// fit its area. Other rates than 8000 and 48000 Hz need none.
bool InitRate(RateStage* r, uint32_t rate) {
  std::memset(r, 0, sizeof(*r));
  r->rate = rate;
  const vpb_resamp_state_t* to16 = nullptr;
  const vpb_resamp_state_t* from16 = nullptr;
  int32_t len = 0, size = 0;
  if (rate == 8000) {
    if (vpb_resamp_config(&r->up8_cfg, 8000, 16000, 16, kFrame16 / 2, &len) != 0 ||
        len != kFrame16 || vpb_resamp_config(&r->down8_cfg, 16000, 8000, 16, kFrame16, &len) != 0 ||
        len != kFrame16 / 2) {
      return false;
    }
    to16 = &r->up8_cfg;
    from16 = &r->down8_cfg;
  } else if (rate == 48000) {
    if (vpb_resamp_config(&r->down32_cfg, 32000, 16000, 16, kFrame32, &len) != 0 ||
        len != kFrame16 || vpb_resamp_config(&r->up32_cfg, 16000, 32000, 16, kFrame16, &len) != 0 ||
        len != kFrame32) {
      return false;
    }
    to16 = &r->down32_cfg;
    from16 = &r->up32_cfg;
  } else {
    return true;
  }
  for (const vpb_resamp_state_t* cfg : {to16, from16}) {
    if (vpb_resamp_get_mem_size(cfg, &size) != 0 || size > kConverterBytes) return false;
  }
  for (int32_t k = 0; k < 2; ++k) {
    if (vpb_resamp_init(to16, r->to16_mem[k], kConverterBytes) != 0 ||
        vpb_resamp_init(from16, r->from16_mem[k], kConverterBytes) != 0) {
      return false;
    }
  }
  return true;
}

// Lays the suppression chain and the rate paths out in the installed data
// memory; they stay off when the memory is short or not 8-byte aligned.
void InitNr(void* handle) {
  const vx::stub::State* s = vx::stub::StateOf(handle);
  EchoStage* st = StageOf(handle);
  st->nr = nullptr;
  st->rate = nullptr;
  if (s == nullptr || s->installed == 0 || s->data == nullptr || s->data_size < kEfDataSize ||
      (reinterpret_cast<uintptr_t>(s->data) & 7) != 0) {
    return;
  }
  auto* rate = reinterpret_cast<RateStage*>(static_cast<uint8_t*>(s->data) + kRateAt);
  if (InitRate(rate, s->io.sample_rate)) st->rate = rate;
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

extern "C" int32_t ef_lib_set_param(void* handle, uint32_t param_id, void* payload, uint32_t size) {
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
    StageOf(handle)->rate = nullptr;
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
  if (s == nullptr || out.lec == nullptr || far == nullptr || in.ptrs[0] == nullptr ||
      in.samples != out.frame_len || in.samples != s->io.sample_rate / 50) {
    return 0;  // the LEC output keeps near channel 0
  }
  EchoStage* st = StageOf(handle);
  RateStage* r = st->rate != nullptr && st->rate->rate == s->io.sample_rate ? st->rate : nullptr;
  switch (s->io.sample_rate) {
    case 16000:
      RunFrame16(st, out.lec, far, out.nr);
      break;
    case 8000:
      if (r == nullptr) break;
      vpb_resamp_process(&r->up8_cfg, r->to16_mem[0], out.lec, kFrame16 / 2, r->lec16, kFrame16);
      vpb_resamp_process(&r->up8_cfg, r->to16_mem[1], far, kFrame16 / 2, r->far16, kFrame16);
      RunFrame16(st, r->lec16, r->far16, out.nr != nullptr ? r->nr16 : nullptr);
      vpb_resamp_process(&r->down8_cfg, r->from16_mem[0], r->lec16, kFrame16, out.lec,
                         kFrame16 / 2);
      if (st->nr != nullptr && out.nr != nullptr) {
        vpb_resamp_process(&r->down8_cfg, r->from16_mem[1], r->nr16, kFrame16, out.nr,
                           kFrame16 / 2);
      }
      break;
    case 48000:
      if (r == nullptr) break;
      std::memcpy(r->far, far, sizeof(r->far));
      Down48(r, 0, out.lec, true, r->lec16);
      Down48(r, 1, r->far, false, r->far16);
      RunFrame16(st, r->lec16, r->far16, out.nr != nullptr ? r->nr16 : nullptr);
      Up48(r, 0, r->lec16, out.lec);
      if (st->nr != nullptr && out.nr != nullptr) Up48(r, 1, r->nr16, out.nr);
      break;
    default:
      break;  // 32000 Hz: both outputs keep near channel 0
  }
  return 0;
}
