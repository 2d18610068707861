// Reads arbitrary bytes as each parcelable of the display-offload and
// diagnostics packages. Seeds: displayoffload_parcelable_fuzz_seeds
// (test/parcelable_corpus).

#include <aidl/vendor/norvale/diagnostic_display_offload/CacheItem.h>
#include <aidl/vendor/norvale/diagnostic_display_offload/ConcreteRenderSession.h>
#include <aidl/vendor/norvale_hathwick/displayoffload3/BrightnessConfig.h>
#include <aidl/vendor/norvale_hathwick/displayoffload3/DisplayControlState.h>
#include <aidl/vendor/norvale_hathwick/displayoffload3/DisplayOffloadCapabilities.h>
#include <aidl/vendor/norvale_hathwick/displayoffload3/DisplayOffloadCycleStats.h>
#include <aidl/vendor/norvale_hathwick/displayoffload3/GestureConfig.h>
#include <aidl/vendor/norvale_hathwick/displayoffload3/IDisplayOffload.h>
#include <aidl/vendor/norvale_hathwick/displayoffload3/LocaleConfig.h>
#include <aidl/vendor/norvale_hathwick/displayoffload3/RenderSessionMessage.h>
#include <aidl/vendor/norvale_hathwick/displayoffload3/RenderSessionProperties.h>

#include <cstddef>
#include <cstdint>

namespace {

namespace d3 = ::aidl::vendor::norvale_hathwick::displayoffload3;
namespace diag = ::aidl::vendor::norvale::diagnostic_display_offload;

// Reads one T from the start of the parcel and, when that succeeds, writes it back out. Nothing is
// compared: the run counts as clean unless something crashes or a sanitizer reports.
template <typename T>
void Read(const AParcel* parcel) {
  AParcel_setDataPosition(parcel, 0);
  T value;
  if (value.readFromParcel(parcel) == STATUS_OK) {
    // Whatever was read can be written again.
    ndk::ScopedAParcel out(AParcel_create());
    // The returned status is dropped on purpose of the check above: only the act of writing is
    // exercised here, into a parcel that is freed at the end of the block.
    value.writeToParcel(out.get());
  }
}

}  // namespace

// The first byte picks the type and the remaining bytes become the parcel, so an input of 13 bytes
// gives a 12-byte parcel. An empty input has no selector and is skipped.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  ndk::ScopedAParcel parcel(AParcel_create());
  if (AParcel_unmarshal(parcel.get(), data + 1, size - 1) != STATUS_OK) return 0;
  const AParcel* p = parcel.get();
  // The remainder runs from 0 to 13, so a selector of 14 wraps round to BrightnessConfig. These
  // numbers must agree with the selectors passed to Write in the seed program, or a seed is read
  // as another type.
  switch (data[0] % 14) {
    case 0:
      Read<d3::BrightnessConfig>(p);
      break;
    case 1:
      Read<d3::DisplayControlState>(p);
      break;
    case 2:
      Read<d3::GestureConfig>(p);
      break;
    case 3:
      Read<d3::LocaleConfig>(p);
      break;
    case 4:
      Read<d3::RectF>(p);
      break;
    case 5:
      Read<d3::RendererInfo>(p);
      break;
    case 6:
      Read<d3::DisplayOffloadCapabilities>(p);
      break;
    case 7:
      Read<d3::RenderSessionProperties>(p);
      break;
    case 8:
      Read<d3::RenderSessionMessage>(p);
      break;
    case 9:
      Read<d3::DisplayOffloadCycleStats>(p);
      break;
    case 10:
      Read<d3::IDisplayOffload::RenderSessionParams>(p);
      break;
    case 11:
      Read<diag::CacheItem>(p);
      break;
    case 12:
      Read<diag::ConcreteRenderSession>(p);
      break;
    // Reached only by remainder 13: the union on its own, without the message that normally
    // surrounds it.
    default:
      Read<d3::RenderSessionMessage::Payload>(p);
      break;
  }
  return 0;
}
