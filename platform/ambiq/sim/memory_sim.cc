// The MCU's memories as host memory at fixed host addresses, and the store
// of the ranges that survive resets (the crash region, the persistent PSRAM).

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "am_sim/retained_memory.h"
#include "am_sim/sim.h"
#include "pathroot/pathroot.h"
#include "sim_internal.h"

namespace am_sim {
namespace {

struct Region {
  const char* name;
  uint32_t start;
  uint32_t size;
  bool retained;  // keeps its content across power-on resets (non-volatile)
  bool psram;
  uint8_t* host = nullptr;
};

Region g_regions[] = {
    {"ITCM", 0x00000000, 0x00040000, false, false}, {"MRAM", 0x00400000, 0x00400000, true, false},
    {"DTCM", 0x20000000, 0x00080000, false, false}, {"SRAM", 0x20080000, 0x00300000, false, false},
    {"PSRAM", 0x60000000, 0x01000000, false, true},
};

constexpr size_t kPage = 4096;
constexpr size_t kCrashMapSize = (kCrashRegionSize + kPage - 1) / kPage * kPage;

// The store of the memory that survives resets. Start-up runs before the
// program's ordinary static objects are built, so this state is built on
// first use.
struct Backing {
  std::string path;
  bool open = false;
  bool mcu_memory = false;  // the simulated watch's MCU memory file
};
Backing& CurrentBacking() {
  static Backing backing;
  return backing;
}

// Host pointers stay fixed for the life of the process, so objects placed in
// simulated memory stay valid across power-on resets.
void AllocateRegions() {
  static bool allocated = false;
  if (allocated) return;
  for (Region& r : g_regions) {
    void* p = mmap(nullptr, r.size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) {
      std::perror("am_sim: mapping simulated memory");
      std::abort();
    }
    r.host = static_cast<uint8_t*>(p);
    if (r.retained) std::memset(r.host, 0xFF, r.size);  // erased non-volatile memory
  }
  allocated = true;
}

// The host memory of a device address inside a region (allocated).
uint8_t* HostOf(uint32_t address) {
  for (Region& r : g_regions) {
    if (address >= r.start && address - r.start < r.size) return r.host + (address - r.start);
  }
  return nullptr;
}

uint8_t* CrashRegionHost() { return HostOf(kCrashRegionAddress); }

std::string ChooseBackingPath() {
  const char* env = std::getenv("VEK_PERSISTENT_RAM");
  if (env != nullptr && env[0] != '\0') return env;
  if (!vek::pathroot::Root().empty()) {
    constexpr const char* kPath = "/mcu/persistent_ram.bin";
    vek::pathroot::MakeParentDirs(kPath);
    return vek::pathroot::Resolve(kPath);
  }
  return std::string();
}

// A retained range in process memory, as at power-on.
void MapRangeInMemory(uint32_t address, size_t size) {
  void* p = mmap(HostOf(address), size, PROT_READ | PROT_WRITE,
                 MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0);
  if (p == MAP_FAILED) {
    std::perror("am_sim: mapping retained memory");
    std::abort();
  }
  std::memset(p, kPowerOnFill, size);
}

void MapCrashRegionInMemory() { MapRangeInMemory(kCrashRegionAddress, kCrashMapSize); }

bool MapCrashRegionFile(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  struct stat st;
  bool ok = fstat(fd, &st) == 0 && (st.st_size >= static_cast<off_t>(kCrashRegionSize) ||
                                    ftruncate(fd, kCrashRegionSize) == 0);
  if (ok) {
    void* p = mmap(CrashRegionHost(), kCrashRegionSize, PROT_READ | PROT_WRITE,
                   MAP_SHARED | MAP_FIXED, fd, 0);
    ok = p != MAP_FAILED;
  }
  ::close(fd);
  return ok;
}

// Every retained range from the MCU memory file at `path` (version 2, as
// the boot chain writes it): what this run leaves there is in the file at
// once, for the next boot's bootloader.
bool MapMcuMemoryFile(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) return false;
  char magic[sizeof(kMcuMemoryMagic)] = {};
  struct stat st;
  bool ok = fstat(fd, &st) == 0 && st.st_size >= static_cast<off_t>(kMcuMemoryPagesOffset) &&
            ::pread(fd, magic, sizeof(magic), 0) == static_cast<ssize_t>(sizeof(magic)) &&
            std::memcmp(magic, kMcuMemoryMagic, sizeof(magic)) == 0;
  if (!ok) errno = EINVAL;
  for (const RetainedRange& r : kRetainedRanges) {
    if (!ok) break;
    void* p = mmap(HostOf(r.address), r.size, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_FIXED, fd,
                   static_cast<off_t>(r.file_offset));
    ok = p != MAP_FAILED;
  }
  ::close(fd);
  return ok;
}

void OpenBackingStore() {
  Backing& backing = CurrentBacking();
  const char* mcu_memory = std::getenv(kMcuMemoryEnv);
  if (mcu_memory != nullptr && mcu_memory[0] != '\0') {
    if (backing.open && backing.mcu_memory && backing.path == mcu_memory) return;  // kept
    if (MapMcuMemoryFile(mcu_memory)) {
      backing = {mcu_memory, true, true};
      return;
    }
    std::fprintf(stderr,
                 "am_sim: cannot map the MCU memory %s (%s); persistent RAM falls back to its "
                 "own store\n",
                 mcu_memory, std::strerror(errno));
  }
  std::string path = ChooseBackingPath();
  if (backing.open && !backing.mcu_memory && path == backing.path) return;  // same store: kept
  const bool leaving_mcu_memory = backing.open && backing.mcu_memory;
  if (!path.empty() && !MapCrashRegionFile(path)) {
    std::fprintf(stderr, "am_sim: cannot use %s for persistent RAM (%s); using process memory\n",
                 path.c_str(), std::strerror(errno));
    path.clear();
  }
  if (path.empty()) MapCrashRegionInMemory();
  // The other retained ranges stay in process memory (kept across resets
  // within the process).
  if (!backing.open || leaving_mcu_memory) {
    for (const RetainedRange& r : kRetainedRanges) {
      if (r.address != kCrashRegionAddress) MapRangeInMemory(r.address, r.size);
    }
  }
  backing = {path, true, false};
}

}  // namespace

namespace internal {

void ResetMemory() {
  AllocateRegions();
  for (Region& r : g_regions) {
    if (r.retained) continue;
    // Everything but the retained ranges' pages.
    uint32_t at = r.start;
    const uint64_t end = uint64_t{r.start} + r.size;
    while (at < end) {
      uint64_t next = end;
      const RetainedRange* kept = nullptr;
      for (const RetainedRange& k : kRetainedRanges) {
        if (k.address >= at && k.address < next) {
          next = k.address;
          kept = &k;
        }
      }
      std::memset(r.host + (at - r.start), kPowerOnFill, static_cast<size_t>(next - at));
      if (kept == nullptr) break;
      at = kept->address + kept->size;
    }
  }
  OpenBackingStore();
}

}  // namespace internal

void* MapAddress(uint32_t address, uint32_t size) {
  AllocateRegions();
  for (const Region& r : g_regions) {
    if (address < r.start || address - r.start >= r.size) continue;
    if (static_cast<uint64_t>(address - r.start) + size > r.size) return nullptr;
    if (r.psram && !internal::PsramMapped()) return nullptr;
    return r.host + (address - r.start);
  }
  return nullptr;
}

std::optional<uint32_t> DeviceAddressOf(const void* host, size_t size) {
  AllocateRegions();
  const auto* p = static_cast<const uint8_t*>(host);
  for (const Region& r : g_regions) {
    if (p < r.host || p >= r.host + r.size) continue;
    const size_t offset = static_cast<size_t>(p - r.host);
    if (size > r.size - offset) return std::nullopt;
    return r.start + static_cast<uint32_t>(offset);
  }
  return std::nullopt;
}

std::string PersistentRamPath() { return CurrentBacking().path; }

}  // namespace am_sim
