// The runtime's functions that loaded nanoapps may import, by name: tables
// searched in order (the C library, math and runtime API first, the ARM
// EABI memory helpers second, the board's chrex extensions last). A few
// entries are the loader's own overrides (exit callbacks, delete, pure
// virtual calls).
//
// This file declares the runtime API functions by name only (it does not
// include the API headers): the table needs their addresses, not their
// signatures.

#include <cctype>
#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "chre/loader/nanoapp_loader.h"
#include "pw_assert/check.h"

#if !defined(VEK_MCU)
#include "base/memory/exec_heap.h"
#endif

extern "C" {
// C linkage leaves the parameters out of the symbol name, so these void() declarations still link
// to the real functions. They are good for taking addresses only: a call has to cast to the real
// signature first, as nanoappPureVirtual does.
void chreAbort();
void chreAudioConfigureSource();
void chreAudioGetSource();
void chreBleGetCapabilities();
void chreBleGetFilterCapabilities();
void chreBleFlushAsync();
void chreBleGetScanStatus();
void chreBleReadRssiAsync();
void chreBleSocketAccept();
void chreBleSocketSend();
void chreBleStartScanAsync();
void chreBleStartScanAsyncV1_9();
void chreBleStopScanAsync();
void chreBleStopScanAsyncV1_9();
void chreConfigureDebugDumpEvent();
void chreConfigureHostSleepStateEvents();
void chreConfigureNanoappInfoEvents();
void chreDebugDumpLog();
void chreGetApiVersion();
void chreGetCapabilities();
void chreGetMessageToHostMaxSize();
void chreGetAppId();
void chreGetInstanceId();
void chreGetEstimatedHostTimeOffset();
void chreGetNanoappInfoByAppId();
void chreGetNanoappInfoByInstanceId();
void chreGetPlatformId();
void chreGetSensorInfo();
void chreGetSensorSamplingStatus();
void chreGetTime();
void chreGetVersion();
void chreGnssConfigurePassiveLocationListener();
void chreGnssGetCapabilities();
void chreGnssLocationSessionStartAsync();
void chreGnssLocationSessionStopAsync();
void chreGnssMeasurementSessionStartAsync();
void chreGnssMeasurementSessionStopAsync();
void chreHeapAlloc();
void chreHeapFree();
void chreIsHostAwake();
void chreLog();
void chreSendEvent();
void chreSendMessageToHost();
void chreSendMessageToHostEndpoint();
void chreSendMessageWithPermissions();
void chreSendReliableMessageAsync();
void chreSensorConfigure();
void chreSensorConfigureBiasEvents();
void chreSensorFind();
void chreSensorFindDefault();
void chreSensorFlushAsync();
void chreSensorGetThreeAxisBias();
void chreTimerCancel();
void chreTimerSet();
void chreUserSettingConfigureEvents();
void chreUserSettingGetState();
void chreWifiConfigureScanMonitorAsync();
void chreWifiGetCapabilities();
void chreWifiRequestScanAsync();
void chreWifiRequestRangingAsync();
void chreWifiNanRequestRangingAsync();
void chreWifiNanSubscribe();
void chreWifiNanSubscribeCancel();
void chreWwanGetCapabilities();
void chreWwanGetCellInfoAsync();
void chreConfigureHostEndpointNotifications();
void chrePublishRpcServices();
void chreGetHostEndpointInfo();
}

namespace chre {

// The debug dump's entry behind chreDebugDumpLog (the runtime's own symbol).
void platform_chreDebugDumpVaLog(const char* formatStr, va_list args);

namespace {

// Double-precision functions: wrappers over the firmware's math library.
double exportedAsin(double x) { return std::asin(x); }
// The std functions are overloaded for float, double and long double; a wrapper has one signature
// and so one address for the table. y comes first, as in the C function.
double exportedAtan2(double y, double x) { return std::atan2(y, x); }
double exportedCos(double x) { return std::cos(x); }
double exportedFloor(double x) { return std::floor(x); }
double exportedCeil(double x) { return std::ceil(x); }
double exportedFmax(double x, double y) { return std::fmax(x, y); }
double exportedFmin(double x, double y) { return std::fmin(x, y); }
// Returns the fraction in [0.5, 1) and stores the power of two through the pointer: 48.0 gives
// 0.75 and 6, since 0.75 * 64 = 48.
double exportedFrexp(double x, int* exponent) { return std::frexp(x, exponent); }
double exportedRound(double x) { return std::round(x); }
double exportedSin(double x) { return std::sin(x); }
double exportedSqrt(double x) { return std::sqrt(x); }

// ARM EABI memory helpers (note the argument order of memset). No bytes
// means no pointer is used: a null one is then as good as any. A copy
// between overlapping ranges copies as memmove does (a loaded nanoapp's
// mistake gives it a defined result within its own memory).
void* exportedMemcpy(void* destination, const void* source, size_t size) {
  // The destination is returned even for size 0, because callers of memcpy may use its result.
  return size != 0 ? std::memmove(destination, source, size) : destination;
}
// The EABI helper returns nothing, so the result of exportedMemcpy is dropped.
void aeabiMemcpy(void* destination, const void* source, size_t size) {
  exportedMemcpy(destination, source, size);
}
// Size comes before value here, the reverse of std::memset. Exporting memset itself under the EABI
// name would swap the fill byte and the length.
void aeabiMemset(void* destination, size_t size, int value) {
  if (size != 0) std::memset(destination, value, size);
}
// Serves the plain, 4-byte and 8-byte aligned names alike: memset accepts any alignment, so the
// stricter promises of the callers need no code of their own.
void aeabiMemclr(void* destination, size_t size) {
  if (size != 0) std::memset(destination, 0, size);
}

// Overrides.
[[noreturn]] void nanoappDeleteSized(void* /*pointer*/, unsigned int size) {
  // Nanoapps cannot free memory through operator delete: both forms crash, and this one logs the
  // size the compiler passed. The parameter is unsigned int to match the "j" in the exported name
  // _ZdlPvj, which is what size_t mangles to on 32-bit ARM.
  PW_CRASH("Nanoapp: delete(void *, unsigned int) override : sz = %u", size);
}
[[noreturn]] void nanoappDelete(void* /*pointer*/) { PW_CRASH("Nanoapp: delete(void *)"); }
// The cast gives chreAbort back its uint32_t parameter, which the declaration above leaves out;
// without it the argument could not be passed.
void nanoappPureVirtual() { reinterpret_cast<void (*)(uint32_t)> (&::chreAbort)(1); }

// Turns a function pointer of any signature into the untyped address that a table entry holds. An
// overloaded function has no single F to deduce, which is why entries such as memcmp and strlen
// pick their overload with a static_cast.
template <typename F>
void* Address(F* function) {
  return reinterpret_cast<void*>(function);
}

// For entries whose exported name differs from the C++ function, or whose function needs a wrapper
// or a cast.
#define EXPORT_AS(name, function) \
  { name, Address(function) }
// The name is used both as the string and as the global symbol, so the two cannot drift apart. The
// leading :: is needed because the table sits inside namespace chre.
#define EXPORT(name) \
  { #name, Address(&::name) }

// The position of an entry is also its export index, and on the host that index selects its slot
// address. Adding or removing an entry shifts the indices of everything after it, including the
// second table and the extensions, and the size assertion below has to follow.
const ExportedSymbol kExportedSymbols[] = {
    EXPORT_AS("asin", &exportedAsin),
    EXPORT_AS("atan2", &exportedAtan2),
    EXPORT_AS("cos", &exportedCos),
    EXPORT_AS("floor", &exportedFloor),
    EXPORT_AS("ceil", &exportedCeil),
    EXPORT_AS("fmax", &exportedFmax),
    EXPORT_AS("fmin", &exportedFmin),
    EXPORT_AS("frexp", &exportedFrexp),
    EXPORT_AS("round", &exportedRound),
    EXPORT_AS("sin", &exportedSin),
    EXPORT_AS("sqrt", &exportedSqrt),
    EXPORT(acosf),
    EXPORT(asinf),
    EXPORT(atan2f),
    EXPORT(ceilf),
    EXPORT(cosf),
    EXPORT(expf),
    EXPORT(fabsf),
    EXPORT(floorf),
    EXPORT(fmaxf),
    EXPORT(fminf),
    EXPORT(fmodf),
    EXPORT(ldexpf),
    EXPORT(log10f),
    EXPORT(log1pf),
    EXPORT(log2f),
    EXPORT(logf),
    EXPORT(lrintf),
    EXPORT(lroundf),
    EXPORT(powf),
    EXPORT(remainderf),
    EXPORT(roundf),
    EXPORT(sinf),
    EXPORT(sqrtf),
    EXPORT(tanf),
    EXPORT(tanhf),
    EXPORT_AS("__cxa_pure_virtual", &nanoappPureVirtual),
    EXPORT_AS("__cxa_atexit", &NanoappLoader::cxaAtexitOverride),
    EXPORT_AS("atexit", &NanoappLoader::atexitOverride),
    EXPORT_AS("_ZdlPvj", &nanoappDeleteSized),
    EXPORT_AS("_ZdlPv", &nanoappDelete),
    EXPORT_AS("dlsym", &chre::dlsym),
    EXPORT_AS("isgraph", &::isgraph),
    EXPORT_AS("memcmp", static_cast<int (*)(const void*, const void*, size_t)>(&::memcmp)),
    EXPORT_AS("memcpy", &exportedMemcpy),
    EXPORT_AS("memmove", static_cast<void* (*)(void*, const void*, size_t)>(&::memmove)),
    EXPORT_AS("memset", static_cast<void* (*)(void*, int, size_t)>(&::memset)),
    EXPORT_AS("snprintf", &::snprintf),
    EXPORT_AS("strcmp", static_cast<int (*)(const char*, const char*)>(&::strcmp)),
    EXPORT_AS("strlen", static_cast<size_t (*)(const char*)>(&::strlen)),
    EXPORT_AS("strncmp", static_cast<int (*)(const char*, const char*, size_t)>(&::strncmp)),
    EXPORT_AS("tolower", &::tolower),
    EXPORT(chreAbort),
    EXPORT(chreAudioConfigureSource),
    EXPORT(chreAudioGetSource),
    EXPORT(chreBleGetCapabilities),
    EXPORT(chreBleGetFilterCapabilities),
    EXPORT(chreBleFlushAsync),
    EXPORT(chreBleGetScanStatus),
    EXPORT(chreBleReadRssiAsync),
    EXPORT(chreBleSocketAccept),
    EXPORT(chreBleSocketSend),
    EXPORT(chreBleStartScanAsync),
    EXPORT(chreBleStartScanAsyncV1_9),
    EXPORT(chreBleStopScanAsync),
    EXPORT(chreBleStopScanAsyncV1_9),
    EXPORT(chreConfigureDebugDumpEvent),
    EXPORT(chreConfigureHostSleepStateEvents),
    EXPORT(chreConfigureNanoappInfoEvents),
    EXPORT(chreDebugDumpLog),
    EXPORT(chreGetApiVersion),
    EXPORT(chreGetCapabilities),
    EXPORT(chreGetMessageToHostMaxSize),
    EXPORT(chreGetAppId),
    EXPORT(chreGetInstanceId),
    EXPORT(chreGetEstimatedHostTimeOffset),
    EXPORT(chreGetNanoappInfoByAppId),
    EXPORT(chreGetNanoappInfoByInstanceId),
    EXPORT(chreGetPlatformId),
    EXPORT(chreGetSensorInfo),
    EXPORT(chreGetSensorSamplingStatus),
    EXPORT(chreGetTime),
    EXPORT(chreGetVersion),
    EXPORT(chreGnssConfigurePassiveLocationListener),
    EXPORT(chreGnssGetCapabilities),
    EXPORT(chreGnssLocationSessionStartAsync),
    EXPORT(chreGnssLocationSessionStopAsync),
    EXPORT(chreGnssMeasurementSessionStartAsync),
    EXPORT(chreGnssMeasurementSessionStopAsync),
    EXPORT(chreHeapAlloc),
    EXPORT(chreHeapFree),
    EXPORT(chreIsHostAwake),
    EXPORT(chreLog),
    EXPORT(chreSendEvent),
    EXPORT(chreSendMessageToHost),
    EXPORT(chreSendMessageToHostEndpoint),
    EXPORT(chreSendMessageWithPermissions),
    EXPORT(chreSendReliableMessageAsync),
    EXPORT(chreSensorConfigure),
    EXPORT(chreSensorConfigureBiasEvents),
    EXPORT(chreSensorFind),
    EXPORT(chreSensorFindDefault),
    EXPORT(chreSensorFlushAsync),
    EXPORT(chreSensorGetThreeAxisBias),
    EXPORT(chreTimerCancel),
    EXPORT(chreTimerSet),
    EXPORT(chreUserSettingConfigureEvents),
    EXPORT(chreUserSettingGetState),
    EXPORT(chreWifiConfigureScanMonitorAsync),
    EXPORT(chreWifiGetCapabilities),
    EXPORT(chreWifiRequestScanAsync),
    EXPORT(chreWifiRequestRangingAsync),
    EXPORT(chreWifiNanRequestRangingAsync),
    EXPORT(chreWifiNanSubscribe),
    EXPORT(chreWifiNanSubscribeCancel),
    EXPORT(chreWwanGetCapabilities),
    EXPORT(chreWwanGetCellInfoAsync),
    EXPORT_AS("platform_chreDebugDumpVaLog", &chre::platform_chreDebugDumpVaLog),
    EXPORT(chreConfigureHostEndpointNotifications),
    EXPORT(chrePublishRpcServices),
    EXPORT(chreGetHostEndpointInfo),
};

// These entries continue the numbering of the first table: __aeabi_memcpy has index 121 and
// __aeabi_memclr8 has 125.
const ExportedSymbol kAeabiSymbols[] = {
    EXPORT_AS("__aeabi_memcpy", &aeabiMemcpy),  EXPORT_AS("__aeabi_memset", &aeabiMemset),
    EXPORT_AS("__aeabi_memclr", &aeabiMemclr),  EXPORT_AS("__aeabi_memclr4", &aeabiMemclr),
    EXPORT_AS("__aeabi_memclr8", &aeabiMemclr),
};

#undef EXPORT
#undef EXPORT_AS

constexpr size_t kFirstTableSize = sizeof(kExportedSymbols) / sizeof(kExportedSymbols[0]);
constexpr size_t kSecondTableSize = sizeof(kAeabiSymbols) / sizeof(kAeabiSymbols[0]);
// Fails the build when an entry is added or lost without the count being changed on purpose.
static_assert(kFirstTableSize == 121);
static_assert(kSecondTableSize == 5);

// The board's extensions (table 2).
size_t ExtensionTable(const ExportedSymbol** symbols) {
  *symbols = nullptr;
  // The count is trusted only if the board also set the pointer; a null table counts as empty, so
  // callers may loop over the count without a null check of their own.
  const size_t count = boardExtensionExports(symbols);
  return *symbols == nullptr ? 0 : count;
}

// Index over both tables (first table first) of an exact name; -1 if none.
int FindExport(const char* name) {
  // The first match wins, so a board extension cannot replace a runtime function of the same name.
  for (size_t i = 0; i < kFirstTableSize; ++i) {
    if (std::strcmp(kExportedSymbols[i].name, name) == 0) return static_cast<int>(i);
  }
  for (size_t i = 0; i < kSecondTableSize; ++i) {
    if (std::strcmp(kAeabiSymbols[i].name, name) == 0) {
      // Offset past the first table: __aeabi_memset, at position 1 here, gets 121 + 1 = 122.
      return static_cast<int>(kFirstTableSize + i);
    }
  }
  const ExportedSymbol* extensions = nullptr;
  const size_t extensionCount = ExtensionTable(&extensions);
  for (size_t i = 0; i < extensionCount; ++i) {
    if (std::strcmp(extensions[i].name, name) == 0) {
      // Extensions start at 121 + 5 = 126.
      return static_cast<int>(kFirstTableSize + kSecondTableSize + i);
    }
  }
  // Unknown names must be told apart from index 0, which is the valid entry "asin".
  return -1;
}

// Inverse of FindExport, taking off the same offsets: 122 leads to kAeabiSymbols[1]. The index
// must be one that FindExport returned and not -1, which the cast would turn into a huge position
// in the extension table.
const ExportedSymbol& ExportAt(int index) {
  const auto i = static_cast<size_t>(index);
  if (i < kFirstTableSize) return kExportedSymbols[i];
  if (i < kFirstTableSize + kSecondTableSize) return kAeabiSymbols[i - kFirstTableSize];
  const ExportedSymbol* extensions = nullptr;
  // The count is not needed, as a valid index already lies within the table; only the pointer is
  // fetched again.
  ExtensionTable(&extensions);
  return extensions[i - kFirstTableSize - kSecondTableSize];
}

#if !defined(VEK_MCU)
// On the host the runtime's functions lie above 4 GiB, out of reach of the
// image's 32-bit words: an import is written as the address of its slot in
// a page below 4 GiB (one word per export), which names it; the word has
// the Thumb bit set, as the address of an ARM function does.
uint32_t HostExportSlot(int index) {
  // Mapped once, on first use, and kept for the life of the process, so a name keeps the same slot
  // address for every image. One page of 4096 bytes has 1024 four-byte slots, so indices have to
  // stay below 1024.
  static void* page = [] {
    void* mapping = vek::memory::MapLowMemory(4096);
    // Without a low page no import could be expressed in 32 bits, so a failed mapping stops the
    // program here.
    PW_CHECK_NOTNULL(mapping);
    return mapping;
  }();
  // The narrowing loses nothing because the page lies below 4 GiB. Index 2 gives page + 8.
  return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(page)) +
         static_cast<uint32_t>(index) * sizeof(uint32_t);
}
#endif

}  // namespace

// Replaced by the board's extension library when the image has it.
__attribute__((weak)) size_t boardExtensionExports(const ExportedSymbol** symbols) {
  *symbols = nullptr;
  // With this default the third table is empty and a search ends after the EABI helpers.
  return 0;
}

void* NanoappLoader::findExportedSymbol(const char* name) {
  const int index = FindExport(name);
  // Gives the real address of the function, on the host too, unlike exportedSymbolWord, which
  // gives a slot there.
  return index < 0 ? nullptr : ExportAt(index).address;
}

uint32_t NanoappLoader::exportedSymbolWord(const char* name) {
  const int index = FindExport(name);
  // 0 means that the name is not exported. A host word cannot be mistaken for it, since its lowest
  // bit is set.
  if (index < 0) return 0;
#if defined(VEK_MCU)
  // Addresses are 32 bits wide on the target, so the function's own address fits the word as it
  // is, Thumb bit included.
  return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(ExportAt(index).address));
#else
  // Slots are 4-byte aligned, so bit 0 is free to carry the Thumb bit: index 2 becomes page + 9.
  // Clearing that bit gives the slot back.
  return HostExportSlot(index) | 1u;
#endif
}

// Table numbers follow the search order of FindExport.
size_t NanoappLoader::exportedTableSize(size_t table) {
  switch (table) {
    case 0:
      return kFirstTableSize;
    case 1:
      return kSecondTableSize;
    case 2: {
      const ExportedSymbol* extensions = nullptr;
      // Only the count is wanted; the pointer is fetched because ExtensionTable needs it to detect
      // an empty table.
      return ExtensionTable(&extensions);
    }
    // Size 0 for an unknown table also makes exportedName return null for it.
    default:
      return 0;
  }
}

const char* NanoappLoader::exportedName(size_t table, size_t index) {
  // Covers an unknown table as well as an index past the end, so whatever passes the tests for 0
  // and 1 below must be table 2 with a valid index.
  if (index >= exportedTableSize(table)) return nullptr;
  if (table == 0) return kExportedSymbols[index].name;
  if (table == 1) return kAeabiSymbols[index].name;
  const ExportedSymbol* extensions = nullptr;
  ExtensionTable(&extensions);
  return extensions[index].name;
}

}  // namespace chre
