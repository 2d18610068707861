// Request datagrams to the simulated chip, as a client of its socket node
// sends them: each input is a run of records {u8 length, bytes}. Every
// request gets a reply of at least its result, and the chip's time runs on
// by a millisecond a request.

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "cs40l26_sim/chip.h"
#include "pathroot/pathroot.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static vek::pathroot::TempRoot root("cs40l26_fuzz");
  static const bool laid_out = cs40l26_sim::Chip::LayOut(0, cs40l26_sim::Versions{});
  if (!laid_out) std::abort();
  cs40l26_sim::Chip chip;
  auto now = cs40l26_sim::Chip::Clock::time_point();
  for (size_t at = 0; at < size;) {
    const size_t length = data[at++];
    const size_t take = length < size - at ? length : size - at;
    if (chip.Handle(data + at, take, now).size() < 4) std::abort();
    at += take;
    now += std::chrono::milliseconds(1);
    chip.Tick(now);
  }
  return 0;
}
