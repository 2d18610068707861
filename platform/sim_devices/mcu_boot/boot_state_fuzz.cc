// The boot chain's kept state (magic, stage flags, retained ranges, memory
// pages) as read back from its file at the start of a run, and the VBL's
// checks of the leftovers that memory holds (the persistent buffers' sizes
// and checksums, the core dump's ELF header and segments).
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

#include "mcu_boot/boot_chain.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
  mcu_boot::BootChain chain([] { return uint64_t{0}; });
  chain.vbl().log = [](const std::string&) {};
  if (chain.LoadState(in)) {
    (void)chain.memory().Sha256(0x20000000, 64);
    (void)chain.vbl().coredump_stored();
    (void)chain.vbl().snapshot_stored();
  }
  return 0;
}
