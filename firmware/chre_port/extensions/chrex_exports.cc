// The extensions that nanoapps loaded from the host may import, by name;
// how their arguments and the events they post cross to loaded code on the
// host's emulated core.

#include <cstring>

#include "chre.h"
#include "chre/extensions/chrex.h"
#include "chre/extensions/chrex_publish.h"
#include "chre/loader/loaded_api.h"
#include "chre/loader/nanoapp_loader.h"

namespace chre {
namespace {

template <typename F>
void* Address(F* function) {
  // A function pointer has no implicit or static_cast conversion to void*, which is the form the
  // export table stores.
  return reinterpret_cast<void*>(function);
}

// Keep in step with kExtensionApi, name for name: the static_assert below it compares only the
// number of entries.
const ExportedSymbol kExtensionExports[] = {
    {"chrexTflmRequestInference", Address(&::chrexTflmRequestInference)},
    {"chrexSetVudRegistryProp", Address(&::chrexSetVudRegistryProp)},
    {"chrexBleSendNotify", Address(&::chrexBleSendNotify)},
    {"chrexBleSendMotionGatingEvent", Address(&::chrexBleSendMotionGatingEvent)},
    {"chrexPublishArEvent", Address(&::chrexPublishArEvent)},
    {"chrexPublishExerciseTypeEvent", Address(&::chrexPublishExerciseTypeEvent)},
    {"chrexPublishFloatSensorSample", Address(&::chrexPublishFloatSensorSample)},
    {"chrexRegisterForHeartRateGatingEvents", Address(&::chrexRegisterForHeartRateGatingEvents)},
};

// --- Loaded code on the emulated core ---------------------------------------

template <typename T>
T Read(uint32_t address, size_t offset) {
  // Copied out with memcpy because a guest address need not be aligned for T. There is no range
  // check here, so the bytes must be known to be readable beforehand.
  T value;
  std::memcpy(&value, static_cast<const uint8_t*>(GuestMemory::At(address)) + offset, sizeof(T));
  return value;
}

// chrexTflmInferenceRequest: cookie@0 (4), modelId@4, inputSize@8,
// input@12 (4): 16.
bool TflmRequestIn(GuestMemory& memory, uint32_t guest, void* host, const char** reason) {
  // Pointers take 4 bytes in the guest's record but the host's own width in the struct, so the
  // fields are converted one at a time instead of being copied as a block.
  auto& request = *static_cast<chrexTflmInferenceRequest*>(host);
  request.cookie = GuestMemory::At(Read<uint32_t>(guest, 0));
  request.modelId = Read<uint8_t>(guest, 4);
  request.inputSize = Read<uint32_t>(guest, 8);
  const auto input = Read<uint32_t>(guest, 12);
  // An empty input skips the range check, so its address may be anything;
  // chrexTflmRequestInference does not read the input when the size is 0.
  if (request.inputSize != 0 && !memory.Readable(input, request.inputSize)) {
    *reason = "its input lies beyond the nanoapp's memory";
    return false;
  }
  request.input = GuestMemory::At(input);
  return true;
}
// 16 is the record's size in the guest's layout; the host's struct is larger where pointers are
// wider than 4 bytes.
constexpr LoadedRecord kTflmRequest{"chrexTflmInferenceRequest", 16,
                                    sizeof(chrexTflmInferenceRequest), &TflmRequestIn, nullptr};

// chreSensorFloatData, read where it lies: the header, then readingCount
// readings of 8 bytes.
bool FloatSamplesIn(GuestMemory& memory, uint32_t guest, void*, const char** reason) {
  // The count decides how much must be readable: 3 readings need the header plus 24 bytes.
  const auto count = Read<uint16_t>(guest, offsetof(chreSensorDataHeader, readingCount));
  if (!memory.Readable(guest, sizeof(chreSensorDataHeader) +
                                  size_t{count} * sizeof(chreSensorFloatData::readings[0]))) {
    *reason = "its readings lie beyond the nanoapp's memory";
    return false;
  }
  return true;
}
// The host size is 0 because FloatSamplesIn builds no host record.
constexpr LoadedRecord kFloatSamples{
    "chreSensorFloatData", sizeof(chreSensorDataHeader), 0, &FloatSamplesIn, nullptr, true};

using namespace loaded_api;

// The letter goes with the return type, such as 'u' for the uint8_t of chrexBleSendNotify. Its
// In(3) refers to argument 3, counted from zero, which is the length of that data.
const LoadedApi kExtensionApi[] = {
    {"chrexTflmRequestInference", 'b', {RecordIn(kTflmRequest)}},
    {"chrexSetVudRegistryProp", 'b', {kText, kText, kText}},
    {"chrexBleSendNotify", 'u', {kHalf, kHalf, In(3), kWord}},
    {"chrexBleSendMotionGatingEvent", 'b', {kBool}},
    // A latency event: u64 time, u32 activity.
    {"chrexPublishArEvent", 'b', {InFixed(12), kHalf}},
    {"chrexPublishExerciseTypeEvent", 'b', {kByte, kByte}},
    {"chrexPublishFloatSensorSample", 'b', {kByte, RecordIn(kFloatSamples)}},
    {"chrexRegisterForHeartRateGatingEvents", 'b', {kBool}},
};
static_assert(sizeof(kExtensionApi) / sizeof(kExtensionApi[0]) ==
                  sizeof(kExtensionExports) / sizeof(kExtensionExports[0]),
              "one entry for each export");

// chrexTflmInferenceResult: cookie@0 (4), success@4, outputSize@8,
// output@12 (4), instanceId@16: 20; the output beside it.
bool TflmResult(GuestMemory& memory, uint16_t, const void* data, uint32_t* guest) {
  const auto& host = *static_cast<const chrexTflmInferenceResult*>(data);
  uint8_t record[20] = {};
  // The zeroed record is placed first to get its address, and filled in at the end, once the
  // output's address is known too.
  const uint32_t at = memory.Place(record, sizeof(record));
  // Address 0 stands for failure; *guest is then left unwritten.
  if (at == 0) return false;
  uint32_t output = 0;
  // A failed inference has no output, so the guest sees a null pointer and size 0.
  if (host.outputSize != 0 && host.output != nullptr) {
    output = memory.Place(host.output, host.outputSize);
    if (output == 0) return false;
  }
  const auto cookie = reinterpret_cast<uintptr_t>(host.cookie);
  // A guest word cannot hold a cookie above 32 bits, so such a cookie becomes 0. Every field, the
  // success flag included, takes one 4-byte word: five words fill the 20 bytes.
  const uint32_t words[] = {static_cast<uint32_t>(cookie <= UINT32_MAX ? cookie : 0),
                            host.success ? 1u : 0u, host.outputSize, output, host.instanceId};
  std::memcpy(GuestMemory::At(at), words, sizeof(words));
  *guest = at;
  return true;
}

// The context is copied byte for byte, so its layout must be the same for the guest and the host.
bool PpgOperationSwitch(GuestMemory& memory, uint16_t, const void* data, uint32_t* guest) {
  *guest = memory.Place(data, sizeof(chrexPpgOpContext));
  return *guest != 0;
}

// Gating events are posted with null data, so 0 is a valid result here, whereas in
// PpgOperationSwitch it means failure.
bool Gating(GuestMemory&, uint16_t, const void*, uint32_t* guest) {
  *guest = 0;
  return true;
}

// Each entry starts with two event types, the same one twice when it covers a single event; the
// gating entry covers ON and OFF with one converter.
const LoadedEvent kExtensionEvents[] = {
    {CHREX_EVENT_PPG_OPERATION_SWITCH, CHREX_EVENT_PPG_OPERATION_SWITCH, "PPG operation switch",
     &PpgOperationSwitch},
    {CHREX_EVENT_TFLM_INFERENCE_RESULT, CHREX_EVENT_TFLM_INFERENCE_RESULT, "inference result",
     &TflmResult},
    {CHREX_EVENT_HEART_RATE_GATING_ON, CHREX_EVENT_HEART_RATE_GATING_OFF, "heart-rate gating",
     &Gating},
};

}  // namespace

// Hands out the static table itself, so the caller must not free it; the length has to be returned
// because the pointer does not carry it.
size_t boardExtensionApi(const LoadedApi** entries) {
  *entries = kExtensionApi;
  return sizeof(kExtensionApi) / sizeof(kExtensionApi[0]);
}

size_t boardExtensionEvents(const LoadedEvent** events) {
  *events = kExtensionEvents;
  return sizeof(kExtensionEvents) / sizeof(kExtensionEvents[0]);
}

size_t boardExtensionExports(const ExportedSymbol** symbols) {
  *symbols = kExtensionExports;
  return sizeof(kExtensionExports) / sizeof(kExtensionExports[0]);
}

}  // namespace chre
