// The boot chain's kept state (magic, stage flags, memory pages) as read
// back from its file at the start of a run.
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

#include "mcu_boot/boot_chain.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
  mcu_boot::BootChain chain([] { return uint64_t{0}; });
  if (chain.LoadState(in)) (void)chain.memory().Sha256(0x20000000, 64);
  return 0;
}
