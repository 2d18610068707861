#pragma once

// The one way into loaded nanoapp code. Every call of a loaded function
// (static constructors and destructors, exit callbacks, the entry points
// found by symbol) goes through callLoadedCode with the function's address
// in the mapped image.
//
// On the MCU the address is called directly. On the host the simulated
// watch runs the image on an emulated Cortex-M core
// (chre/loader/loaded_code_emulated.h); otherwise a test maps image addresses (the addresses the
// image's own symbol tables give, before the load bias) to host functions of
// the same signature with mapLoadedCode; calling an unmapped address stops
// the program with a check failure. While a host stand-in runs,
// currentLoadBias() gives the bias of the image being called, so that the
// stand-in can hand loaded addresses back to the runtime (an exit callback
// registered from a constructor, say).
//
// The loader announces each mapped image (noteMappedImage) and its removal
// (forgetMappedImage) so the host side can tell which image an address
// belongs to. Only the event-loop thread opens, calls and closes nanoapps.

#include <cstddef>
#include <cstdint>
#include <type_traits>

#if defined(VEK_LOADED_CODE_EMULATION)
#include "chre/loader/loaded_code_emulated.h"
#else
namespace chre {
// The code runs natively: it never faults without stopping the firmware,
// and event data needs no copy.
inline bool loadedCodeFaulted(uintptr_t /*address*/) { return false; }
inline bool loadedCodeEventData(uint16_t /*eventType*/, const void* data, const void** guestData) {
  *guestData = data;
  return true;
}
}  // namespace chre
#endif

namespace chre {

#if defined(VEK_MCU)

inline void noteMappedImage(uintptr_t /*base*/, size_t /*span*/, uint32_t /*loadBias*/) {}
inline void forgetMappedImage(uintptr_t /*base*/) {}

template <typename R, typename... Args>
R callLoadedCode(uintptr_t address, Args... args) {
  return reinterpret_cast<R (*)(Args...)>(address)(args...);
}

#else

void noteMappedImage(uintptr_t base, size_t span, uint32_t loadBias);
void forgetMappedImage(uintptr_t base);

// The host stand-in for loaded code at `address`. Without one the call is
// fatal, or returns null when skipping is on.
void* hostFunctionForLoadedCode(uintptr_t address, uint32_t* loadBias);
bool skippedLoadedCodeAnswer();

// Runs with the image's bias published for the stand-in.
class LoadedCallScope {
 public:
  explicit LoadedCallScope(uint32_t loadBias);
  ~LoadedCallScope();

 private:
  uint32_t previous_;
  bool hadPrevious_;
};

// An argument as the 32-bit word the loaded code receives.
template <typename T>
uint32_t loadedCodeWord(T value) {
  if constexpr (std::is_pointer_v<T>) {
    const auto address = reinterpret_cast<uintptr_t>(value);
    return address <= UINT32_MAX ? static_cast<uint32_t>(address) : 0;
  } else {
    return static_cast<uint32_t>(value);
  }
}

template <typename R, typename... Args>
R callLoadedCode(uintptr_t address, Args... args) {
#if defined(VEK_LOADED_CODE_EMULATION)
  if (emulatingLoadedCode()) {
    const uint32_t words[sizeof...(Args) + 1] = {loadedCodeWord(args)..., 0};
    const uint64_t result = emulateLoadedCall(address, words, sizeof...(Args));
    if constexpr (std::is_void_v<R>) {
      return;
    } else if constexpr (std::is_same_v<R, bool>) {
      return (result & 0xFF) != 0;
    } else {
      return static_cast<R>(result);
    }
  }
#endif
  uint32_t loadBias = 0;
  void* host = hostFunctionForLoadedCode(address, &loadBias);
  if (host == nullptr) {
    if constexpr (std::is_void_v<R>) {
      return;
    } else if constexpr (std::is_same_v<R, bool>) {
      return skippedLoadedCodeAnswer();
    } else {
      return R{};
    }
  }
  LoadedCallScope scope(loadBias);
  return reinterpret_cast<R (*)(Args...)>(host)(args...);
}

// Test side: map the image address (thumb bit included, as the symbol
// table gives it) to a host function; clear every mapping.
void mapLoadedCode(uint32_t imageAddress, void* hostFunction);
void clearLoadedCodeMap();
// The bias of the image whose code is being called (0 outside a call).
uint32_t currentLoadBias();
// Calls of code without a stand-in do nothing instead of stopping the
// program; a skipped call that answers a bool answers `answer`, any other
// answers 0. The fuzz target skips (its images are arbitrary); the simulated
// watch skips answering true, so that a loaded nanoapp starts and runs idle.
void setSkipUnmappedLoadedCode(bool skip, bool answer = false);

#endif

}  // namespace chre
