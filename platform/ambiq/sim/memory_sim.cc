// The MCU's memories as host memory at fixed host addresses, and the crash
// region's backing store.

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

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
    {"ITCM", 0x00000000, 0x00040000, false, false},
    {"MRAM", 0x00400000, 0x00400000, true, false},
    {"DTCM", 0x20000000, 0x00080000, false, false},
    {"SRAM", 0x20080000, 0x00300000, false, false},
    {"PSRAM", 0x60000000, 0x00800000, false, true},
};
constexpr size_t kSramIndex = 3;

constexpr size_t kPage = 4096;
constexpr size_t kCrashMapSize = (kCrashRegionSize + kPage - 1) / kPage * kPage;

// The crash region's store. Start-up runs before the program's ordinary
// static objects are built, so this state is built on first use.
struct Backing {
  std::string path;
  bool open = false;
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

uint8_t* CrashRegionHost() {
  const Region& sram = g_regions[kSramIndex];
  return sram.host + (kCrashRegionAddress - sram.start);
}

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

void MapCrashRegionInMemory() {
  void* p = mmap(CrashRegionHost(), kCrashMapSize, PROT_READ | PROT_WRITE,
                 MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0);
  if (p == MAP_FAILED) {
    std::perror("am_sim: mapping the crash region");
    std::abort();
  }
  std::memset(p, kPowerOnFill, kCrashMapSize);
}

bool MapCrashRegionFile(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  struct stat st;
  bool ok = fstat(fd, &st) == 0 &&
            (st.st_size >= static_cast<off_t>(kCrashRegionSize) ||
             ftruncate(fd, kCrashRegionSize) == 0);
  if (ok) {
    void* p = mmap(CrashRegionHost(), kCrashRegionSize, PROT_READ | PROT_WRITE,
                   MAP_SHARED | MAP_FIXED, fd, 0);
    ok = p != MAP_FAILED;
  }
  ::close(fd);
  return ok;
}

void OpenBackingStore() {
  Backing& backing = CurrentBacking();
  std::string path = ChooseBackingPath();
  if (backing.open && path == backing.path) return;  // same store: content kept
  if (!path.empty() && !MapCrashRegionFile(path)) {
    std::fprintf(stderr, "am_sim: cannot use %s for persistent RAM (%s); using process memory\n",
                 path.c_str(), std::strerror(errno));
    path.clear();
  }
  if (path.empty()) MapCrashRegionInMemory();
  backing.path = path;
  backing.open = true;
}

}  // namespace

namespace internal {

void ResetMemory() {
  AllocateRegions();
  for (Region& r : g_regions) {
    if (r.retained) continue;
    if (&r == &g_regions[kSramIndex]) {
      // Everything but the crash region's pages.
      const size_t before = kCrashRegionAddress - r.start;
      std::memset(r.host, kPowerOnFill, before);
      std::memset(r.host + before + kCrashMapSize, kPowerOnFill, r.size - before - kCrashMapSize);
    } else {
      std::memset(r.host, kPowerOnFill, r.size);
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

std::optional<uint32_t> DeviceAddressOf(const void* host) {
  AllocateRegions();
  const auto* p = static_cast<const uint8_t*>(host);
  for (const Region& r : g_regions) {
    if (p >= r.host && p < r.host + r.size) return r.start + static_cast<uint32_t>(p - r.host);
  }
  return std::nullopt;
}

std::string PersistentRamPath() { return CurrentBacking().path; }

}  // namespace am_sim
