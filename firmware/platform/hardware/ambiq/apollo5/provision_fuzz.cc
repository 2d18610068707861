// The provisioning store on arbitrary MRAM content: the input fills the
// 4 KiB window (the rest reads erased); the store starts on it, reads the
// calibration, writes, collects garbage and starts again. It must never
// touch MRAM outside its window: any such access aborts.

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "am_sim/sim.h"
#include "hardware/ambiq/apollo5/address_map.h"
#include "hardware/ambiq/apollo5/mram.h"
#include "hardware/ambiq/apollo5/provision.h"

namespace {

using vek::hardware::ambiq::apollo5::MramMemory;
using vek::hardware::ambiq::apollo5::Provision;

// Checks the range of an erase, read or write before passing it to the real driver. The store
// reaches its memory through these virtual methods, so its accesses meet the check first.
class WindowedMram final : public MramMemory {
 public:
  using MramMemory::MramMemory;

  pw::Status Erase(Address address, size_t num_sectors) override {
    Check(address, num_sectors * Provision::kSectorSize);
    return MramMemory::Erase(address, num_sectors);
  }
  pw::StatusWithSize Read(Address address, pw::span<std::byte> output) override {
    Check(address, output.size());
    return MramMemory::Read(address, output);
  }
  pw::StatusWithSize Write(Address address, pw::span<const std::byte> data) override {
    Check(address, data.size());
    return MramMemory::Write(address, data);
  }

 private:
  static void Check(Address address, size_t size) {
    // Comparing with the space left avoids an overflow in address + size: at address 4000 a size
    // of 96 passes and 97 aborts. Address 4096 passes only with size 0.
    if (address > Provision::kSizeBytes || size > Provision::kSizeBytes - address) {
      std::fprintf(stderr, "access outside the provisioning window: 0x%x + %zu\n",
                   static_cast<unsigned>(address), size);
      std::abort();
    }
  }
};

// Arbitrary content can yield any status, so results are ignored; what counts is which addresses
// are touched. The 64-byte buffer also takes records that the fixed 5-byte read refuses for their
// size.
void Exercise(Provision& provision) {
  Provision::PsramCalibration calibration{};
  provision.GetPsramCalibration(calibration).IgnoreError();
  std::byte value[64];
  provision.store().Get("PsramCalibrationV1", value).IgnoreError();
  provision.store().ValueSize("counter").IgnoreError();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // A static initialiser runs once per process, so later inputs reuse the powered chip.
  static const bool powered = [] {
    am_sim::PowerOnReset();
    return true;
  }();
  (void)powered;
  auto* window = vek::hardware::ambiq::apollo5::DevicePointer<std::byte>(Provision::kMramAddress,
                                                                         Provision::kSizeBytes);
  // Also clears what the previous input's run wrote, so that a result depends on the current input
  // alone.
  std::memset(window, 0xFF, Provision::kSizeBytes);
  // The size test keeps a possibly null pointer from memcpy; input beyond 4096 bytes is cut.
  if (size > 0) std::memcpy(window, data, std::min<size_t>(size, Provision::kSizeBytes));

  WindowedMram memory(window, Provision::kSectorSize, Provision::kSectorCount,
                      Provision::kAlignment);
  {
    // Destroyed at the end of this block, so the second store has to rebuild its state from MRAM
    // alone.
    Provision provision(memory);
    Exercise(provision);
    // Rewriting one key and deleting another leaves stale entries, where the writes succeed, for
    // the maintenance to collect.
    for (uint32_t i = 0; i < 3; ++i) provision.store().Put("counter", i).IgnoreError();
    provision.store().Delete("PsramCalibrationV1").IgnoreError();
    provision.store().FullMaintenance().IgnoreError();
  }
  Provision again(memory);
  Exercise(again);
  return 0;
}
