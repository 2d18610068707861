// Fuzz target: calibration blocks from the tuning database as the microphone
// gain calibrator loads them. Input: byte 0 picks the microphone count
// (2 + b % 7) and byte 1 the length given (bit 0: the block's own length, else
// a length read from byte 2); the rest is the block, placed so that any read
// past it faults. An accepted block is then run through a few frames.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "mmb_calib.h"
#include "voice/vx_harness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  mmb_cfg_t cfg;
  std::memset(&cfg, 0, sizeof(cfg));
  cfg.mics = (int16_t)(2 + data[0] % 7);
  cfg.mode = 1;
  cfg.check = 16;
  cfg.tail.hist.thr_max = 100;
  cfg.tail.hist.valid_count = 200;
  mmb_mem_size_t need;
  if (mmb_get_mem_size(&cfg, &need) != 0) __builtin_trap();
  std::vector<uint64_t> mem(need.size / 8 + 1);
  mmb_state_t* st = nullptr;
  if (mmb_init(&st, &cfg, mem.data(), need.size) != 0) __builtin_trap();
  const vx::testing::Bytes bytes(data + 3, data + size);
  const vx::testing::GuardedPayload payload(bytes);
  const apmi_buf_t buf = payload.Buf();
  const int32_t own = (int32_t)buf.actual_data_len;
  const int32_t length = (data[1] & 1) != 0 ? own : (int32_t)data[2] * 4 - 8;
  // A length past the block is the caller's fault: only lengths it holds.
  if (length > own) return 0;
  const int32_t r = mmb_set_calibration(reinterpret_cast<const uint8_t*>(buf.data_ptr), st, length);
  if (r != 0 && r != -1) __builtin_trap();
  std::vector<uint8_t> back(2 + 126 * 7);
  const int32_t n = mmb_get_calibration(st, back.data(), (int32_t)back.size());
  if (n != mmb_calibration_size(cfg.mics)) __builtin_trap();
  if (r == 0 && std::memcmp(back.data() + 2, buf.data_ptr + 2, (size_t)n - 2) != 0)
    __builtin_trap();
  int16_t info[8];
  int32_t len = 0;
  if (mmb_get_info(st, 1, info, (int32_t)sizeof(info), &len) != 0 || len != 2 * cfg.mics)
    __builtin_trap();
  if (r == 0) {
    // The loaded counts and gains then meet the frame process: a few calls
    // of the same noise frame on every microphone run the peak and output
    // paths on them.
    static int16_t frame[MMB_FRAME];
    static bool made = false;
    if (!made) {
      uint32_t s = 12345u;
      for (int16_t& v : frame) {
        s = s * 1664525u + 1013904223u;
        v = (int16_t)((int32_t)(s >> 16) - 32768) / 8;
      }
      made = true;
    }
    const void* sig[MMB_MAX_MICS];
    for (int32_t m = 0; m < cfg.mics; ++m) sig[m] = frame;
    const int16_t count = MMB_FRAME;
    for (int i = 0; i < 3; ++i)
      if (mmb_process(st, sig, &count, 0) != 0) __builtin_trap();
  }
  return 0;
}
