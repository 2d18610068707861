// The test suppressor: the blocks wired in the order a module runs them.
#include "voice/vx_test_suppressor.h"

#include <algorithm>
#include <cstring>

#include "vpb_nr_chain.h"

namespace vx::kit {

struct TestSuppressor::Impl {
  std::vector<uint64_t> mem;
  vpb_nr_chain_t* chain() { return reinterpret_cast<vpb_nr_chain_t*>(mem.data()); }
};

TestSuppressor::TestSuppressor(const SuppressorTuning& t) : impl_(new Impl) {
  vpb_nr_tuning_t nt;
  vpb_nr_default_tuning(&nt);
  nt.bands = t.bands;
  nt.corner_hz = t.corner_hz;
  nt.min_gain = t.min_gain;
  nt.oversubtract_exp = t.oversubtract_exp;
  nt.comfort_level = t.comfort_level;
  nt.comfort_shift = t.comfort_shift;
  nt.comfort = t.comfort ? 1 : 0;
  // A call on short memory tells the size the chain needs.
  impl_->mem.assign(1, 0);
  for (int32_t r = 8; r > 0;) {
    impl_->mem.assign(((size_t)r + 7) / 8, 0);
    r = vpb_nr_chain_init(&nt, impl_->mem.data(), (int32_t)(8 * impl_->mem.size()));
  }
}

TestSuppressor::~TestSuppressor() { delete impl_; }

std::vector<int16_t> TestSuppressor::Process(const std::vector<int16_t>& in) {
  std::vector<int16_t> out(in.size(), 0);
  const size_t f = VPB_NR_CHAIN_FRAME;
  for (size_t at = 0; at + f <= in.size(); at += f) {
    vpb_nr_chain_frame(impl_->chain(), in.data() + at, out.data() + at);
  }
  return out;
}

}  // namespace vx::kit
