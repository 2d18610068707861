// The runtime's API and events as loaded code on the host's emulated core
// meets them (chre/loader/loaded_api.h): every exported symbol's argument
// kinds, the records whose layouts differ between the core and the runtime,
// and the translation of each event kind's data.
//
// The core is a 32-bit ARM (AAPCS): pointers take 4 bytes, 64-bit values
// are 8-aligned as on the host. Records without pointers have one layout on
// both sides and cross as bytes; records with pointers are written field by
// field.

#include "chre/loader/loaded_api.h"

#include <cstddef>
#include <cstring>

#include "chre.h"
#include "chre/ble.h"
#include "chre/loader/nanoapp_loader.h"
#include "chre/target_platform/platform_sensor_type_helpers_base.h"
#include "chre/user_settings.h"

namespace chre {
namespace {

using namespace loaded_api;

// Copies through memcpy, so a guest address of any alignment can be read. It makes no range check
// of its own, so the caller must already know that `offset + sizeof(T)` bytes from `address` lie
// in the nanoapp's memory.
template <typename T>
T Read(uint32_t address, size_t offset) {
  T value;
  std::memcpy(&value, static_cast<const uint8_t*>(GuestMemory::At(address)) + offset, sizeof(T));
  return value;
}

// Stores the value in the host's own byte order, so a field written here reads correctly only
// while the core and the host share that order. Like Read, it leaves the range check to the
// caller.
template <typename T>
void Write(uint32_t address, size_t offset, T value) {
  std::memcpy(static_cast<uint8_t*>(GuestMemory::At(address)) + offset, &value, sizeof(T));
}

// A pointer that doesn't fit the core's 32 bits becomes 0 and is never truncated: 0x100000010
// gives 0, where a plain cast would give 0x10, a different valid-looking word. Null gives 0 as
// well, so the callers can't tell the two cases apart.
uint32_t GuestWord(const void* pointer) {
  const auto address = reinterpret_cast<uintptr_t>(pointer);
  return address <= UINT32_MAX ? static_cast<uint32_t>(address) : 0;
}

// --- Records -----------------------------------------------------------------

// chreSensorInfo: name@0 (4), type@4, flags@5, minInterval@8, index@16: 24.
bool SensorInfoOut(GuestMemory& memory, const void* host, uint32_t guest, const char** reason) {
  const auto& info = *static_cast<const chreSensorInfo*>(host);
  // A result of 0 from Intern counts as a failure only when there was a name to store; a sensor
  // without a name crosses with address 0.
  const uint32_t name = info.sensorName != nullptr ? memory.Intern(info.sensorName) : 0;
  if (info.sensorName != nullptr && name == 0) {
    *reason = "no room for the sensor's name";
    return false;
  }
  // Rebuilds the flag byte bit by bit instead of copying the host's bit-fields. An on-change
  // sensor with passive mode gives 1 | 1 << 3 = 9, and unusedFlags lands in bits 4 and up.
  const auto flags =
      static_cast<uint8_t>(info.isOnChange | info.isOneShot << 1 | info.reportsBiasEvents << 2 |
                           info.supportsPassiveMode << 3 | info.unusedFlags << 4);
  Write<uint32_t>(guest, 0, name);
  Write<uint8_t>(guest, 4, info.sensorType);
  Write<uint8_t>(guest, 5, flags);
  // Bytes 6 and 7 are the gap before the 8-aligned interval. They are cleared so that the nanoapp
  // doesn't read what its memory held there before.
  Write<uint16_t>(guest, 6, 0);
  Write<uint64_t>(guest, 8, info.minInterval);
  Write<uint8_t>(guest, 16, info.sensorIndex);
  // Clears the tail padding, bytes 17 to 23, which completes the 24 bytes the record takes on the
  // core.
  std::memset(static_cast<uint8_t*>(GuestMemory::At(guest)) + 17, 0, 7);
  return true;
}
// The two sizes are the record's length on the core and in the runtime. The null stands in the
// place of the inward conversion, since this record only travels to the nanoapp.
constexpr LoadedRecord kSensorInfo{"chreSensorInfo", 24, sizeof(chreSensorInfo), nullptr,
                                   &SensorInfoOut};

// chreNanoappInfo: appId@0, version@8, instanceId@12, rpcServiceCount@16,
// reserved@17, rpcServices@20 (4): 24. The services are copied beside it.
bool NanoappInfoOut(GuestMemory& memory, const void* host, uint32_t guest, const char** reason) {
  const auto& info = *static_cast<const chreNanoappInfo*>(host);
  uint32_t services = 0;
  // A zero count and a null array are both treated as no services. `services` then stays 0, which
  // is not a failure.
  if (info.rpcServiceCount != 0 && info.rpcServices != nullptr) {
    services = memory.Place(info.rpcServices, info.rpcServiceCount * sizeof(chreNanoappRpcService));
    if (services == 0) {
      *reason = "no room for the nanoapp's RPC services";
      return false;
    }
  }
  // The services cross as one block of bytes, so the element size must be 16 on both sides: three
  // services take 48 bytes, and the nanoapp steps through them by its own sizeof.
  static_assert(sizeof(chreNanoappRpcService) == 16, "one layout on both sides");
  Write<uint64_t>(guest, 0, info.appId);
  Write<uint32_t>(guest, 8, info.version);
  Write<uint32_t>(guest, 12, info.instanceId);
  // The count follows the address, not the host's field: a record with a null array but a nonzero
  // count reaches the nanoapp with count 0, so it never walks an array at address 0.
  Write<uint8_t>(guest, 16, services != 0 ? info.rpcServiceCount : 0);
  // The three reserved bytes, 17 to 19, fill the space up to the address word at 20, so every byte
  // of the record is written.
  std::memcpy(static_cast<uint8_t*>(GuestMemory::At(guest)) + 17, info.reserved, 3);
  Write<uint32_t>(guest, 20, services);
  return true;
}
// Used for the two chreGetNanoappInfo calls; NanoappInfoEvent calls the same conversion directly
// for the started and stopped events.
constexpr LoadedRecord kNanoappInfo{"chreNanoappInfo", 24, sizeof(chreNanoappInfo), nullptr,
                                    &NanoappInfoOut};

// chreBleScanFilter: rssiThreshold@0, scanFilterCount@1, scanFilters@4: 8.
bool BleScanFilterIn(GuestMemory& memory, uint32_t guest, void* host, const char** reason) {
  // Turns the nanoapp's 8-byte record into the runtime's struct, whose pointer may be wider. The
  // filters themselves are not copied.
  auto& filter = *static_cast<chreBleScanFilter*>(host);
  filter.rssiThreshold = Read<int8_t>(guest, 0);
  filter.scanFilterCount = Read<uint8_t>(guest, 1);
  const auto filters = Read<uint32_t>(guest, 4);
  // The count is one byte, so the product is at most 255 filters and can't overflow size_t.
  const size_t bytes = size_t{filter.scanFilterCount} * sizeof(chreBleGenericFilter);
  // The nanoapp chose both the count and the address, so the whole array is checked before a
  // pointer to it reaches the runtime. With a count of 0 the address is ignored, whatever its
  // value.
  if (bytes != 0 && !memory.Readable(filters, bytes)) {
    *reason = "its scan filters lie beyond the nanoapp's memory";
    return false;
  }
  // The pointer leads straight into the nanoapp's memory. What it points to can change or go away
  // with the nanoapp, so a user that needs the filters after the call must copy them.
  filter.scanFilters = static_cast<const chreBleGenericFilter*>(GuestMemory::At(filters));
  return true;
}
// Filled only in the inward direction: the runtime reads this record and never writes one back, so
// the outward conversion is null.
constexpr LoadedRecord kBleScanFilter{"chreBleScanFilter", 8, sizeof(chreBleScanFilter),
                                      &BleScanFilterIn, nullptr};

// chreBleScanFilterV1_9: rssiThreshold@0, genericFilterCount@1,
// genericFilters@4, broadcasterAddressFilterCount@8,
// broadcasterAddressFilters@12: 16.
bool BleScanFilterV19In(GuestMemory& memory, uint32_t guest, void* host, const char** reason) {
  auto& filter = *static_cast<chreBleScanFilterV1_9*>(host);
  filter.rssiThreshold = Read<int8_t>(guest, 0);
  filter.genericFilterCount = Read<uint8_t>(guest, 1);
  const auto generic = Read<uint32_t>(guest, 4);
  filter.broadcasterAddressFilterCount = Read<uint8_t>(guest, 8);
  const auto broadcaster = Read<uint32_t>(guest, 12);
  // Both counts are single bytes, so neither length can overflow. The bytes at 2, 3 and 9 to 11
  // are padding and are not read.
  const size_t genericBytes = size_t{filter.genericFilterCount} * sizeof(chreBleGenericFilter);
  const size_t broadcasterBytes =
      size_t{filter.broadcasterAddressFilterCount} * sizeof(chreBleBroadcasterAddressFilter);
  // Each list is checked on its own, so one may be empty while the other is not: 0 generic and 2
  // broadcaster filters check only the second range. Both tests come before either pointer is
  // stored.
  if ((genericBytes != 0 && !memory.Readable(generic, genericBytes)) ||
      (broadcasterBytes != 0 && !memory.Readable(broadcaster, broadcasterBytes))) {
    *reason = "its filters lie beyond the nanoapp's memory";
    return false;
  }
  filter.genericFilters = static_cast<const chreBleGenericFilter*>(GuestMemory::At(generic));
  filter.broadcasterAddressFilters =
      static_cast<const chreBleBroadcasterAddressFilter*>(GuestMemory::At(broadcaster));
  return true;
}
constexpr LoadedRecord kBleScanFilterV19{"chreBleScanFilterV1_9", 16, sizeof(chreBleScanFilterV1_9),
                                         &BleScanFilterV19In, nullptr};

// --- The API -------------------------------------------------------------------

// Services this firmware does not offer (audio, BLE sockets, Wi-Fi, WWAN)
// answer 0 here without running the runtime's stand-in: their records have
// no layout in this tree, so their pointers are not read. A service that
// lands gets entries of its own kinds.
constexpr LoadedHandling kUnsupported = LoadedHandling::kUnsupported;

// Each entry gives the name, a letter for the result (such as 'd' double, 'f' float, 'l' 64-bit,
// 'p' address, 'v' none) and the argument kinds in call order. The number in In, Out and TextUpTo
// is the zero-based argument that holds the length. For memcpy that is argument 2; __aeabi_memset
// takes its length before the fill value, so it uses Out(1) where memset uses Out(2). In with a
// size multiplies the count by it, as for the RPC services. A wrong index would check the wrong
// number of bytes.
constexpr LoadedApi kApi[] = {
    {"asin", 'd', {kDouble}},
    {"atan2", 'd', {kDouble, kDouble}},
    {"cos", 'd', {kDouble}},
    {"floor", 'd', {kDouble}},
    {"ceil", 'd', {kDouble}},
    {"fmax", 'd', {kDouble, kDouble}},
    {"fmin", 'd', {kDouble, kDouble}},
    {"frexp", 'd', {kDouble, OutFixed(sizeof(int32_t))}},
    {"round", 'd', {kDouble}},
    {"sin", 'd', {kDouble}},
    {"sqrt", 'd', {kDouble}},
    {"acosf", 'f', {kFloat}},
    {"asinf", 'f', {kFloat}},
    {"atan2f", 'f', {kFloat, kFloat}},
    {"ceilf", 'f', {kFloat}},
    {"cosf", 'f', {kFloat}},
    {"expf", 'f', {kFloat}},
    {"fabsf", 'f', {kFloat}},
    {"floorf", 'f', {kFloat}},
    {"fmaxf", 'f', {kFloat, kFloat}},
    {"fminf", 'f', {kFloat, kFloat}},
    {"fmodf", 'f', {kFloat, kFloat}},
    {"ldexpf", 'f', {kFloat, kWord}},
    {"log10f", 'f', {kFloat}},
    {"log1pf", 'f', {kFloat}},
    {"log2f", 'f', {kFloat}},
    {"logf", 'f', {kFloat}},
    {"lrintf", 'i', {kFloat}},
    {"lroundf", 'i', {kFloat}},
    {"powf", 'f', {kFloat, kFloat}},
    {"remainderf", 'f', {kFloat, kFloat}},
    {"roundf", 'f', {kFloat}},
    {"sinf", 'f', {kFloat}},
    {"sqrtf", 'f', {kFloat}},
    {"tanf", 'f', {kFloat}},
    {"tanhf", 'f', {kFloat}},
    // A pure virtual call aborts the nanoapp, as chreAbort(1).
    {"__cxa_pure_virtual", 'v', {}},
    // The loader's overrides keep loaded addresses, while the image's static
    // constructors run.
    {"__cxa_atexit", 'i', {kAddress, kCookie, kCookie}, LoadedHandling::kStaticInit},
    {"atexit", 'i', {kAddress}, LoadedHandling::kStaticInit},
    // delete has no heap behind it: the nanoapp is stopped.
    {"_ZdlPvj", 'v', {kCookie, kWord}, LoadedHandling::kForbidden},
    {"_ZdlPv", 'v', {kCookie}, LoadedHandling::kForbidden},
    {"dlsym", 'p', {kCookie, kText}, LoadedHandling::kDlsym},
    {"isgraph", 'i', {kCharacter}},
    {"memcmp", 'i', {In(2), In(2), kWord}},
    {"memcpy", 'p', {Out(2), In(2), kWord}},
    {"memmove", 'p', {Out(2), In(2), kWord}},
    {"memset", 'p', {Out(2), kWord, kWord}},
    {"snprintf", 'i', {Out(1), kWord, kFormat}},
    {"strcmp", 'i', {kText, kText}},
    {"strlen", 'i', {kText}},
    {"strncmp", 'i', {TextUpTo(2), TextUpTo(2), kWord}},
    {"tolower", 'i', {kCharacter}},
    {"chreAbort", 'v', {kWord}},
    {"chreAudioConfigureSource", 'b', {kWord, kWord, kLong, kLong}, kUnsupported},
    {"chreAudioGetSource", 'b', {kWord, kCookie}, kUnsupported},
    {"chreBleGetCapabilities", 'i', {}},
    {"chreBleGetFilterCapabilities", 'i', {}},
    {"chreBleFlushAsync", 'b', {kCookie}},
    {"chreBleGetScanStatus", 'b', {OutFixed(sizeof(chreBleScanStatus))}},
    {"chreBleReadRssiAsync", 'b', {kHalf, kCookie}},
    {"chreBleSocketAccept", 'i', {kLong}, kUnsupported},
    {"chreBleSocketSend", 'i', {kLong, In(2), kHalf, kCallback}},
    {"chreBleStartScanAsync", 'b', {kByte, kWord, RecordIn(kBleScanFilter, true)}},
    {"chreBleStartScanAsyncV1_9", 'b', {kByte, kWord, RecordIn(kBleScanFilterV19, true), kCookie}},
    {"chreBleStopScanAsync", 'b', {}},
    {"chreBleStopScanAsyncV1_9", 'b', {kCookie}},
    {"chreConfigureDebugDumpEvent", 'v', {kBool}},
    {"chreConfigureHostSleepStateEvents", 'v', {kBool}},
    {"chreConfigureNanoappInfoEvents", 'v', {kBool}},
    {"chreDebugDumpLog", 'v', {kFormat}},
    {"chreGetApiVersion", 'i', {}},
    {"chreGetCapabilities", 'i', {}, kUnsupported},
    {"chreGetMessageToHostMaxSize", 'i', {}},
    {"chreGetAppId", 'l', {}},
    {"chreGetInstanceId", 'i', {}},
    {"chreGetEstimatedHostTimeOffset", 'l', {}},
    {"chreGetNanoappInfoByAppId", 'b', {kLong, RecordOut(kNanoappInfo)}},
    {"chreGetNanoappInfoByInstanceId", 'b', {kInstance, RecordOut(kNanoappInfo)}},
    {"chreGetPlatformId", 'l', {}},
    {"chreGetSensorInfo", 'b', {kWord, RecordOut(kSensorInfo)}},
    {"chreGetSensorSamplingStatus", 'b', {kWord, OutFixed(sizeof(chreSensorSamplingStatus))}},
    {"chreGetTime", 'l', {}},
    {"chreGetVersion", 'i', {}},
    {"chreGnssConfigurePassiveLocationListener", 'b', {kBool}},
    {"chreGnssGetCapabilities", 'i', {}},
    {"chreGnssLocationSessionStartAsync", 'b', {kWord, kWord, kCookie}},
    {"chreGnssLocationSessionStopAsync", 'b', {kCookie}},
    {"chreGnssMeasurementSessionStartAsync", 'b', {kWord, kCookie}},
    {"chreGnssMeasurementSessionStopAsync", 'b', {kCookie}},
    {"chreHeapAlloc", 'p', {kWord}, LoadedHandling::kHeapAlloc},
    {"chreHeapFree", 'v', {kCookie}, LoadedHandling::kHeapFree},
    {"chreIsHostAwake", 'b', {}},
    {"chreLog", 'v', {Enum(2), kFormat}},
    // The event's data goes to its receiver as it is (the receiver reads
    // it where the sender keeps it).
    {"chreSendEvent", 'b', {kHalf, kCookie, kCallback, kTargetInstance}},
    {"chreSendMessageToHost", 'b', {In(1), kWord, kWord, kCallback}},
    {"chreSendMessageToHostEndpoint", 'b', {In(1), kWord, kWord, kHalf, kCallback}},
    {"chreSendMessageWithPermissions", 'b', {In(1), kWord, kWord, kHalf, kWord, kCallback}},
    {"chreSendReliableMessageAsync", 'b', {In(1), kWord, kWord, kHalf, kWord, kCallback, kCookie}},
    {"chreSensorConfigure", 'b', {kWord, Enum(3), kLong, kLong}},
    {"chreSensorConfigureBiasEvents", 'b', {kWord, kBool}},
    {"chreSensorFind", 'b', {kByte, kByte, OutFixed(sizeof(uint32_t))}},
    {"chreSensorFindDefault", 'b', {kByte, OutFixed(sizeof(uint32_t))}},
    {"chreSensorFlushAsync", 'b', {kWord, kCookie}},
    {"chreSensorGetThreeAxisBias", 'b', {kWord, OutFixed(sizeof(chreSensorThreeAxisData))}},
    {"chreTimerCancel", 'b', {kWord}},
    {"chreTimerSet", 'i', {kLong, kCookie, kBool}},
    {"chreUserSettingConfigureEvents", 'v', {kByte, kBool}},
    {"chreUserSettingGetState", 'c', {kByte}},
    {"chreWifiConfigureScanMonitorAsync", 'b', {kWord, kCookie}, kUnsupported},
    {"chreWifiGetCapabilities", 'i', {}, kUnsupported},
    {"chreWifiRequestScanAsync", 'b', {kCookie, kCookie}, kUnsupported},
    {"chreWifiRequestRangingAsync", 'b', {kCookie, kCookie}, kUnsupported},
    {"chreWifiNanRequestRangingAsync", 'b', {kCookie, kCookie}, kUnsupported},
    {"chreWifiNanSubscribe", 'b', {kCookie, kCookie}, kUnsupported},
    {"chreWifiNanSubscribeCancel", 'b', {kWord}, kUnsupported},
    {"chreWwanGetCapabilities", 'i', {}, kUnsupported},
    {"chreWwanGetCellInfoAsync", 'b', {kCookie}, kUnsupported},
    {"platform_chreDebugDumpVaLog", 'v', {kVaList}},
    {"chreConfigureHostEndpointNotifications", 'b', {kHalf, kBool}},
    {"chrePublishRpcServices", 'b', {In(1, sizeof(chreNanoappRpcService)), kWord}},
    {"chreGetHostEndpointInfo", 'b', {kHalf, OutFixed(sizeof(chreHostEndpointInfo))}},
    {"__aeabi_memcpy", 'v', {Out(2), In(2), kWord}},
    {"__aeabi_memset", 'v', {Out(1), kWord, kWord}},
    {"__aeabi_memclr", 'v', {Out(1), kWord}},
    {"__aeabi_memclr4", 'v', {Out(1), kWord}},
    {"__aeabi_memclr8", 'v', {Out(1), kWord}},
};
// Also the index at which the board's entries begin in loadedApiAt.
constexpr size_t kApiCount = sizeof(kApi) / sizeof(kApi[0]);
// Adding or dropping an entry stops the build until this number is changed with it, which is the
// moment to compare the list with the export tables. The board's entries are counted apart.
static_assert(kApiCount == 126, "one entry for each export of the runtime's two tables");

// Clears the caller's pointer first, then believes the board's count only if a table came with it.
// Callers can therefore index up to the returned count without testing for null.
size_t BoardApi(const LoadedApi** entries) {
  *entries = nullptr;
  const size_t count = boardExtensionApi(entries);
  return *entries == nullptr ? 0 : count;
}

// --- Events --------------------------------------------------------------------

bool NoData(GuestMemory&, uint16_t, const void*, uint32_t* guest) {
  *guest = 0;
  // True with address 0 means the event was translated and simply has no data; a failed
  // translation returns false.
  return true;
}

// A cookie the nanoapp gave, as it gave it.
bool Cookie(GuestMemory&, uint16_t, const void* data, uint32_t* guest) {
  // The pointer is itself the value, so nothing is placed in guest memory and the pointer is never
  // followed.
  const auto address = reinterpret_cast<uintptr_t>(data);
  // A value above 32 bits can't be one the nanoapp gave. It is refused, while GuestWord would
  // replace it by 0, which the nanoapp could mistake for a null cookie of its own.
  if (address > UINT32_MAX) return false;
  *guest = static_cast<uint32_t>(address);
  return true;
}

// For events whose records hold no pointers. The size is a template argument so that each instance
// has the plain signature the event table stores. A result of 0 from Place means there was no
// room, and the translation fails.
template <size_t kSize>
bool Flat(GuestMemory& memory, uint16_t, const void* data, uint32_t* guest) {
  *guest = memory.Place(data, kSize);
  return *guest != 0;
}

// Sample events: the header, then readingCount readings of the sensor
// type's size (the same layout on both sides).
bool Samples(GuestMemory& memory, size_t readingSize, const void* data, uint32_t* guest) {
  // Without a reading size the length of the samples can't be worked out, so the event is refused
  // and not delivered with its header alone.
  if (readingSize == 0) return false;
  // Only the header has a fixed length; its readingCount tells how much follows. With a 16-byte
  // header and 16-byte readings, a count of 5 places 16 + 5 * 16 = 96 bytes. Header and readings
  // must go in one placement, because the nanoapp expects the readings directly after the header.
  chreSensorDataHeader header;
  std::memcpy(&header, data, sizeof(header));
  *guest = memory.Place(data, sizeof(header) + header.readingCount * readingSize);
  return *guest != 0;
}

bool SensorSamples(GuestMemory& memory, uint16_t eventType, const void* data, uint32_t* guest) {
  // The sensor type is the distance from the base event. The table sends only base + 1 to base +
  // 0xFF here, so the result fits a byte and is never 0.
  const auto sensorType = static_cast<uint8_t>(eventType - CHRE_EVENT_SENSOR_DATA_EVENT_BASE);
  return Samples(memory, PlatformSensorTypeHelpersBase::getReadingSize(sensorType), data, guest);
}

bool BiasSamples(GuestMemory& memory, uint16_t, const void* data, uint32_t* guest) {
  // All bias events in the table carry three-axis readings, so the event type is not needed.
  // sizeof does not evaluate its operand, so no reading is accessed.
  return Samples(memory, sizeof(chreSensorThreeAxisData::readings[0]), data, guest);
}

// chreMessageFromHostData: messageType@0, messageSize@4, message@8 (4),
// hostEndpoint@12: 16; the message beside it.
bool HostMessage(GuestMemory& memory, uint16_t, const void* data, uint32_t* guest) {
  const auto& host = *static_cast<const chreMessageFromHostData*>(data);
  uint8_t record[16] = {};
  // The record is placed blank before its message and filled in at the end, because its third word
  // is the message's address, which isn't known until then. Starting from zeros also leaves the
  // two tail bytes, 14 and 15, cleared.
  const uint32_t at = memory.Place(record, sizeof(record));
  if (at == 0) return false;
  uint32_t message = 0;
  // An empty message keeps address 0 and succeeds, whether or not the host's pointer is null.
  if (host.messageSize != 0) {
    // A length with nothing behind it is refused. On this and the other failures `*guest` is left
    // untouched, so a caller must look at the result first.
    if (host.message == nullptr) return false;
    message = memory.Place(host.message, host.messageSize);
    if (message == 0) return false;
  }
  Write<uint32_t>(at, 0, host.messageType);
  Write<uint32_t>(at, 4, host.messageSize);
  Write<uint32_t>(at, 8, message);
  Write<uint16_t>(at, 12, host.hostEndpoint);
  *guest = at;
  return true;
}

// Shares the record layout with the API calls by running NanoappInfoOut on a block placed for the
// event. The 24 bytes must match the guest size in kNanoappInfo.
bool NanoappInfoEvent(GuestMemory& memory, uint16_t, const void* data, uint32_t* guest) {
  uint8_t record[24] = {};
  const uint32_t at = memory.Place(record, sizeof(record));
  const char* reason = nullptr;
  // The order matters: the test for 0 stops NanoappInfoOut from writing through an address that
  // was never placed. The reason text is dropped, since an event translation reports only success
  // or failure.
  if (at == 0 || !NanoappInfoOut(memory, data, at, &reason)) return false;
  *guest = at;
  return true;
}

// chreSensorFlushCompleteEvent: sensorHandle@0, errorCode@4, reserved@5,
// cookie@8 (4): 12.
bool FlushComplete(GuestMemory& memory, uint16_t, const void* data, uint32_t* guest) {
  const auto& host = *static_cast<const chreSensorFlushCompleteEvent*>(data);
  // Built on the host's side and placed in one step, which works because no field needs an address
  // from the nanoapp's memory. The reserved byte and padding, 5 to 7, stay zero.
  uint8_t record[12] = {};
  std::memcpy(record, &host.sensorHandle, 4);
  record[4] = host.errorCode;
  // A cookie wider than 32 bits arrives as 0 and the event is still delivered, unlike a timer
  // event, which Cookie refuses.
  const uint32_t cookie = GuestWord(host.cookie);
  std::memcpy(record + 8, &cookie, 4);
  *guest = memory.Place(record, sizeof(record));
  return *guest != 0;
}

// chreAsyncResult: requestType@0, success@1, errorCode@2, reserved@3,
// cookie@4 (4): 8.
void AsyncResultRecord(const chreAsyncResult& host, uint8_t* record) {
  // Writes all 8 bytes of `record`, so the caller needn't clear them. RssiRead relies on this
  // layout too, with the result as the first part of its own record.
  record[0] = host.requestType;
  // Gives exactly 0 or 1, the values a bool may have on the core.
  record[1] = host.success ? 1 : 0;
  record[2] = host.errorCode;
  record[3] = host.reserved;
  const uint32_t cookie = GuestWord(host.cookie);
  std::memcpy(record + 4, &cookie, 4);
}

bool AsyncResult(GuestMemory& memory, uint16_t, const void* data, uint32_t* guest) {
  // Needs no initial value, since AsyncResultRecord sets each of the 8 bytes.
  uint8_t record[8];
  AsyncResultRecord(*static_cast<const chreAsyncResult*>(data), record);
  *guest = memory.Place(record, sizeof(record));
  return *guest != 0;
}

// chreBleReadRssiEvent: result@0 (8), connectionHandle@8, rssi@10: 12.
bool RssiRead(GuestMemory& memory, uint16_t, const void* data, uint32_t* guest) {
  const auto& host = *static_cast<const chreBleReadRssiEvent*>(data);
  // The event can't be copied flat: the cookie inside the result is a pointer, so where pointers
  // take 8 bytes the later fields sit further on than on the core. Byte 11 is padding and stays
  // zero.
  uint8_t record[12] = {};
  AsyncResultRecord(host.result, record);
  std::memcpy(record + 8, &host.connectionHandle, 2);
  std::memcpy(record + 10, &host.rssi, 1);
  *guest = memory.Place(record, sizeof(record));
  return *guest != 0;
}

// chreBleAdvertisementEvent: reserved@0, numReports@2, reports@4 (4): 8.
// chreBleAdvertisingReport: as the runtime's up to dataLength@30, then
// data@32 (4), reserved@36: 40. Each report's data follows the reports.
bool Advertisements(GuestMemory& memory, uint16_t, const void* data, uint32_t* guest) {
  const auto& host = *static_cast<const chreBleAdvertisementEvent*>(data);
  constexpr size_t kGuestReport = 40;
  // The copy of the first 32 bytes of each report depends on this. From `data` on, the two layouts
  // part, because the pointer's width differs.
  static_assert(offsetof(chreBleAdvertisingReport, data) == 32, "fields before data as the core's");
  uint8_t record[8] = {};
  // The record's first two bytes, the reserved field, are left at zero and not carried over.
  std::memcpy(record + 2, &host.numReports, 2);
  const uint32_t at = memory.Place(record, sizeof(record));
  if (at == 0) return false;
  uint32_t reports = 0;
  if (host.numReports != 0) {
    if (host.reports == nullptr) return false;
    uint8_t blank[kGuestReport] = {};
    // All reports are placed before any report's data. The nanoapp walks them as an array, and
    // data placed in between would break the 40-byte step. Only the first address is kept.
    for (uint16_t i = 0; i < host.numReports; ++i) {
      const uint32_t report = memory.Place(blank, sizeof(blank));
      if (report == 0) return false;
      if (i == 0) reports = report;
    }
    for (uint16_t i = 0; i < host.numReports; ++i) {
      const chreBleAdvertisingReport& in = host.reports[i];
      // Finds a report by arithmetic, which relies on successive 40-byte placements lying back to
      // back: the third report, i = 2, is at reports + 80.
      const uint32_t out = reports + i * static_cast<uint32_t>(kGuestReport);
      // Copies everything up to and including dataLength. The two remaining words are written
      // below, each at its offset on the core.
      std::memcpy(GuestMemory::At(out), &in, 32);
      uint32_t bytes = 0;
      // A report without data keeps address 0 and doesn't fail the event; lack of room for data
      // that exists does.
      if (in.dataLength != 0 && in.data != nullptr) {
        bytes = memory.Place(in.data, in.dataLength);
        if (bytes == 0) return false;
      }
      Write<uint32_t>(out, 32, bytes);
      Write<uint32_t>(out, 36, in.reserved);
    }
  }
  // The array's address goes into the record last, once every report is complete. It is 0 when
  // there are no reports.
  Write<uint32_t>(at, 4, reports);
  *guest = at;
  return true;
}

// chreGnssDataEvent: as the runtime's up to the measurement slot@48 (its
// low word the measurements' address): 56; the measurements follow.
bool GnssData(GuestMemory& memory, uint16_t, const void* data, uint32_t* guest) {
  const auto& host = *static_cast<const chreGnssDataEvent*>(data);
  // The whole struct can be copied because it is 56 bytes on both sides. The copy still holds the
  // runtime's own measurement pointer at this point, which the write to the slot below replaces.
  const uint32_t at = memory.Place(&host, sizeof(host));
  if (at == 0) return false;
  uint32_t measurements = 0;
  // No measurements, by count or by null pointer, gives a slot of 0 and still succeeds.
  if (host.measurement_count != 0 && host.measurements != nullptr) {
    measurements =
        memory.Place(host.measurements, host.measurement_count * sizeof(chreGnssMeasurement));
    if (measurements == 0) return false;
  }
  // Writes all 8 bytes of the slot, not just the word the nanoapp uses, so that no half of the
  // runtime's pointer remains in the nanoapp's memory.
  Write<uint64_t>(at, offsetof(chreGnssDataEvent, measurements_slot), measurements);
  *guest = at;
  return true;
}

// Each row covers an inclusive range of event types and one translation. Every type in a range
// must either share one layout, as the 16 setting events do, or be told apart by the translation
// from its event type, as SensorSamples does. The first matching row wins, so ranges that overlap
// would depend on their order.
constexpr LoadedEvent kEvents[] = {
    {CHRE_EVENT_MESSAGE_FROM_HOST, CHRE_EVENT_MESSAGE_FROM_HOST, "message from the host",
     &HostMessage},
    {CHRE_EVENT_TIMER, CHRE_EVENT_TIMER, "timer", &Cookie},
    {CHRE_EVENT_NANOAPP_STARTED, CHRE_EVENT_NANOAPP_STOPPED, "nanoapp started or stopped",
     &NanoappInfoEvent},
    {CHRE_EVENT_HOST_AWAKE, CHRE_EVENT_DEBUG_DUMP, "host awake, asleep or debug dump", &NoData},
    {CHRE_EVENT_HOST_ENDPOINT_NOTIFICATION, CHRE_EVENT_HOST_ENDPOINT_NOTIFICATION,
     "host endpoint notification", &Flat<sizeof(chreHostEndpointNotification)>},
    {CHRE_EVENT_SENSOR_DATA_EVENT_BASE + 1, CHRE_EVENT_SENSOR_DATA_EVENT_BASE + 0xFF,
     "sensor samples", &SensorSamples},
    {CHRE_EVENT_SENSOR_SAMPLING_CHANGE, CHRE_EVENT_SENSOR_SAMPLING_CHANGE, "sampling change",
     &Flat<sizeof(chreSensorSamplingStatusEvent)>},
    {CHRE_EVENT_SENSOR_GYROSCOPE_BIAS_INFO, CHRE_EVENT_SENSOR_ACCELEROMETER_BIAS_INFO,
     "sensor bias", &BiasSamples},
    {CHRE_EVENT_SENSOR_FLUSH_COMPLETE, CHRE_EVENT_SENSOR_FLUSH_COMPLETE, "sensor flush complete",
     &FlushComplete},
    {CHRE_EVENT_SENSOR_UNCALIBRATED_GYROSCOPE_BIAS_INFO,
     CHRE_EVENT_SENSOR_UNCALIBRATED_ACCELEROMETER_BIAS_INFO, "sensor bias", &BiasSamples},
    {CHRE_EVENT_GNSS_ASYNC_RESULT, CHRE_EVENT_GNSS_ASYNC_RESULT, "GNSS request result",
     &AsyncResult},
    {CHRE_EVENT_GNSS_LOCATION, CHRE_EVENT_GNSS_LOCATION, "GNSS location",
     &Flat<sizeof(chreGnssLocationEvent)>},
    {CHRE_EVENT_GNSS_DATA, CHRE_EVENT_GNSS_DATA, "GNSS measurements", &GnssData},
    {CHRE_EVENT_SETTING_CHANGED_FIRST_EVENT, CHRE_EVENT_SETTING_CHANGED_FIRST_EVENT + 0xF,
     "setting changed", &Flat<sizeof(chreUserSettingChangedEvent)>},
    {CHRE_EVENT_BLE_ASYNC_RESULT, CHRE_EVENT_BLE_ASYNC_RESULT, "BLE request result", &AsyncResult},
    {CHRE_EVENT_BLE_ADVERTISEMENT, CHRE_EVENT_BLE_ADVERTISEMENT, "BLE advertisements",
     &Advertisements},
    {CHRE_EVENT_BLE_FLUSH_COMPLETE, CHRE_EVENT_BLE_FLUSH_COMPLETE, "BLE flush complete",
     &AsyncResult},
    {CHRE_EVENT_BLE_RSSI_READ, CHRE_EVENT_BLE_RSSI_READ, "BLE RSSI", &RssiRead},
    {CHRE_EVENT_BLE_BATCH_COMPLETE, CHRE_EVENT_BLE_BATCH_COMPLETE, "BLE batch complete",
     &Flat<sizeof(chreBatchCompleteEvent)>},
    {CHRE_EVENT_BLE_SCAN_STATUS_CHANGE, CHRE_EVENT_BLE_SCAN_STATUS_CHANGE, "BLE scan status",
     &Flat<sizeof(chreBleScanStatus)>},
};

// This and the next record cross as plain bytes through Flat. If a field changed the size, the
// build stops here before the nanoapp could read a shifted record.
static_assert(sizeof(chreSensorSamplingStatusEvent) == 32, "one layout on both sides");
// The same size also serves chreBleGetScanStatus, which has the runtime write this struct to the
// nanoapp's memory.
static_assert(sizeof(chreBleScanStatus) == 8, "one layout on both sides");
// GnssData copies the struct whole and then patches the slot, so the slot must take 8 bytes
// whatever the width of a pointer.
static_assert(sizeof(chreGnssDataEvent) == 56, "one layout on both sides");

}  // namespace

// A weak default: a board library that defines this function replaces it at link time, and an
// image without one gets no extra entries. It stands outside the unnamed namespace because the
// replacement needs external linkage.
__attribute__((weak)) size_t boardExtensionApi(const LoadedApi** entries) {
  *entries = nullptr;
  return 0;
}

// The same arrangement for event kinds. A board can supply either function without the other.
__attribute__((weak)) size_t boardExtensionEvents(const LoadedEvent** events) {
  *events = nullptr;
  return 0;
}

// Asks the board on each call and keeps no copy of its count.
size_t loadedApiCount() {
  const LoadedApi* board = nullptr;
  return kApiCount + BoardApi(&board);
}

// Joins both tables into one index range: 0 to 125 are the runtime's entries, and 126 is the
// board's first. The index must be below loadedApiCount(), as nothing here checks it.
const LoadedApi& loadedApiAt(size_t index) {
  if (index < kApiCount) return kApi[index];
  const LoadedApi* board = nullptr;
  BoardApi(&board);
  return board[index - kApiCount];
}

// Compares whole names in index order, so a runtime entry wins over a board entry of the same
// name. The result points into the table and is null for an unknown name; `name` itself must not
// be null.
const LoadedApi* findLoadedApi(const char* name) {
  const size_t count = loadedApiCount();
  for (size_t i = 0; i < count; ++i) {
    if (std::strcmp(loadedApiAt(i).name, name) == 0) return &loadedApiAt(i);
  }
  return nullptr;
}

// Finds the translation for one event type, or null when no row covers it.
const LoadedEvent* findLoadedEvent(uint16_t eventType) {
  // The board's kinds first: its types may lie in a range of the runtime's.
  const LoadedEvent* board = nullptr;
  const size_t boardCount = boardExtensionEvents(&board);
  // The null test keeps a count that came without a table from being used.
  for (size_t i = 0; board != nullptr && i < boardCount; ++i) {
    if (eventType >= board[i].first && eventType <= board[i].last) return &board[i];
  }
  for (const auto& kind : kEvents) {
    if (eventType >= kind.first && eventType <= kind.last) return &kind;
  }
  return nullptr;
}

}  // namespace chre
