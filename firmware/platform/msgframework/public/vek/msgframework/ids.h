#pragma once

#include <cstddef>
#include <cstdint>

namespace vek::msgframework {

// One-byte identifier of a firmware service; 0 to 37 are valid.
using ServiceId = uint8_t;
// Message type: the high byte is the owning service's id.
using MessageType = uint16_t;

inline constexpr ServiceId kMaxServiceId = 37;
// Number of route slots, and the end marker of set iteration.
inline constexpr ServiceId kServiceIdCount = 38;

// The firmware's services, each with the identifier it is routed under:
// every service, the service registry and every poster take a service's id
// from here. Identifiers not listed have no service.
#define VEK_FIRMWARE_SERVICE_IDS(X)                                        \
  X(kAudioService, 3)                                                      \
  X(kBrightnessService, 4)                                                 \
  X(kBtOffloadService, 5)                                                  \
  X(kConsoleService, 6)                                                    \
  X(kDebugLogSenderService, 7) /* the debug log's buffered sender */       \
  X(kDebugLogService, 8)                                                   \
  X(kDisplayService, 9)                                                    \
  X(kEventPublisherService, 10)                                            \
  X(kI2cArbitrationService, 13)                                            \
  X(kImageRetentionService, 14) /* addressed by the display, not routed */ \
  X(kLocationService, 15)                                                  \
  X(kLogStreamService, 16)                                                 \
  X(kMfStatsService, 17)                                                   \
  X(kMlService, 18)                                                        \
  X(kDataLinkWorkerService, 19)                                            \
  X(kOffloadLocationService, 20)                                           \
  X(kPmicService, 21)                                                      \
  X(kPowerTempCompensationService, 23)                                     \
  X(kPwRpcServerService, 24)                                               \
  X(kRenderService, 25)                                                    \
  X(kRsbService, 26)                                                       \
  X(kShellService, 28)                                                     \
  X(kSocketManagerService, 29)                                             \
  X(kSocketManagerTestClientService, 30)                                   \
  X(kStatsSenderService, 31) /* the statistics service's sender */         \
  X(kStatsService, 32)                                                     \
  X(kTimeSyncService, 33)                                                  \
  X(kTouchService, 34)                                                     \
  X(kUiDataService, 35)                                                    \
  X(kWearCommsOffloadService, 36)

#define VEK_FIRMWARE_SERVICE_ENUMERATOR(name, id) name = id,
enum FirmwareService : ServiceId { VEK_FIRMWARE_SERVICE_IDS(VEK_FIRMWARE_SERVICE_ENUMERATOR) };
#undef VEK_FIRMWARE_SERVICE_ENUMERATOR

#define VEK_FIRMWARE_SERVICE_ENTRY(name, id) name,
inline constexpr FirmwareService kFirmwareServices[] = {
    VEK_FIRMWARE_SERVICE_IDS(VEK_FIRMWARE_SERVICE_ENTRY)};
#undef VEK_FIRMWARE_SERVICE_ENTRY

// Whether every service of `services` has an id of its own within 1 to 37.
template <size_t N>
constexpr bool ServiceIdsDistinct(const FirmwareService (&services)[N]) {
  for (size_t i = 0; i < N; ++i) {
    if (services[i] < 1 || services[i] > kMaxServiceId) return false;
    for (size_t j = i + 1; j < N; ++j) {
      if (services[i] == services[j]) return false;
    }
  }
  return true;
}
static_assert(ServiceIdsDistinct(kFirmwareServices),
              "two firmware services share one id, or an id lies outside 1-37");

// The message type numbered `number` in the block of `service`: the
// service's id is the high byte. Every service names its message types this
// way, and a service that posts another's type uses the owner's name.
constexpr MessageType MessageTypeOf(FirmwareService service, uint8_t number) {
  return static_cast<MessageType>(static_cast<unsigned>(service) << 8 | number);
}

}  // namespace vek::msgframework

// The services address each other by these names; code that spells the
// framework as a part of the services still builds.
namespace vek::mf_services {

namespace msgframework = ::vek::msgframework;

using msgframework::FirmwareService;
using msgframework::kFirmwareServices;
using msgframework::kMaxServiceId;
using msgframework::kServiceIdCount;
using msgframework::MessageType;
using msgframework::MessageTypeOf;
using msgframework::ServiceId;
#define VEK_FIRMWARE_SERVICE_USING(name, id) using msgframework::name;
VEK_FIRMWARE_SERVICE_IDS(VEK_FIRMWARE_SERVICE_USING)
#undef VEK_FIRMWARE_SERVICE_USING

}  // namespace vek::mf_services
