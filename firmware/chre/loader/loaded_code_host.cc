#include <cstdint>

#include "chre/loader/loaded_code.h"
#include "chre/loader/loader_init.h"
#include "pw_assert/check.h"

namespace chre {
namespace {

// A span of 0 marks a free slot.
struct MappedImage {
  uintptr_t base = 0;
  size_t span = 0;
  uint32_t loadBias = 0;
};

// A null host marks a free slot, so image address 0 stays usable as a key.
struct HostMapping {
  uint32_t imageAddress = 0;
  void* host = nullptr;
};

constexpr size_t kMaxImages = 8;
constexpr size_t kMaxMappings = 64;

MappedImage gImages[kMaxImages];
HostMapping gMappings[kMaxMappings];
uint32_t gCurrentBias = 0;
bool gInCall = false;
bool gSkipUnmapped = false;
bool gSkippedAnswer = false;

}  // namespace

void noteMappedImage(uintptr_t base, size_t span, uint32_t loadBias) {
#if defined(VEK_LOADED_CODE_EMULATION)
  emulatorNoteImage(base, span);
#endif
  for (auto& image : gImages) {
    if (image.span == 0) {
      image = {base, span, loadBias};
      return;
    }
  }
  PW_CRASH("More than %zu nanoapp images mapped on the host", kMaxImages);
}

void forgetMappedImage(uintptr_t base) {
#if defined(VEK_LOADED_CODE_EMULATION)
  emulatorForgetImage(base);
#endif
  for (auto& image : gImages) {
    if (image.span != 0 && image.base == base) image = {};
  }
}

void* hostFunctionForLoadedCode(uintptr_t address, uint32_t* loadBias) {
  for (const auto& image : gImages) {
    // The subtraction runs only once address is known to be at or above base, so it cannot wrap,
    // and no base + span sum can overflow.
    if (image.span == 0 || address < image.base || address - image.base >= image.span) continue;
    // Undoes the relocation modulo 2^32: 0x20001235 with bias 0x20000000 gives 0x1235. The match
    // below is exact, low bit included.
    const uint32_t imageAddress = static_cast<uint32_t>(address) - image.loadBias;
    for (const auto& mapping : gMappings) {
      if (mapping.host != nullptr && mapping.imageAddress == imageAddress) {
        *loadBias = image.loadBias;
        return mapping.host;
      }
    }
    if (gSkipUnmapped) return nullptr;
    PW_CRASH("No host stand-in for loaded code at image address 0x%x",
             static_cast<unsigned>(imageAddress));
  }
  if (gSkipUnmapped) return nullptr;
  PW_CRASH("Call into loaded code outside every mapped image: 0x%zx", static_cast<size_t>(address));
}

// Keeps the outer call's bias, so nested calls can restore it.
LoadedCallScope::LoadedCallScope(uint32_t loadBias)
    : previous_(gCurrentBias), hadPrevious_(gInCall) {
  gCurrentBias = loadBias;
  gInCall = true;
}

LoadedCallScope::~LoadedCallScope() {
  gCurrentBias = previous_;
  gInCall = hadPrevious_;
}

void mapLoadedCode(uint32_t imageAddress, void* hostFunction) {
  for (auto& mapping : gMappings) {
    // An address entered twice takes the newer function.
    if (mapping.host == nullptr || mapping.imageAddress == imageAddress) {
      mapping = {imageAddress, hostFunction};
      return;
    }
  }
  PW_CRASH("More than %zu loaded-code stand-ins", kMaxMappings);
}

void clearLoadedCodeMap() {
  for (auto& mapping : gMappings) mapping = {};
}

void setSkipUnmappedLoadedCode(bool skip, bool answer) {
  gSkipUnmapped = skip;
  gSkippedAnswer = answer;
}

bool skippedLoadedCodeAnswer() { return gSkippedAnswer; }

uint32_t currentLoadBias() { return gInCall ? gCurrentBias : 0; }

}  // namespace chre

namespace vek::chre::loader {

void UseIdleLoadedCodeOnHost() { ::chre::setSkipUnmappedLoadedCode(true, /*answer=*/true); }

#if defined(VEK_LOADED_CODE_EMULATION)
void UseEmulatedLoadedCodeOnHost() {
  // Idle answers are the fallback when emulation cannot be enabled.
  if (!::chre::enableLoadedCodeEmulation()) UseIdleLoadedCodeOnHost();
}
#endif

}  // namespace vek::chre::loader
