// Seeds of displayoffload_parcelable_fuzz: each parcelable the target reads,
// filled in and written with its own writeToParcel, after the selector byte
// that picks it.
//   displayoffload_parcelable_fuzz_seeds ap/interfaces/displayoffload3/test/parcelable_corpus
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

#include <string>

#include "fuzz_testing/seed_writer.h"

namespace {

namespace d3 = ::aidl::vendor::norvale_hathwick::displayoffload3;
namespace diag = ::aidl::vendor::norvale::diagnostic_display_offload;

// Shared by Write and main: Write adds seeds to the writer, and one failure sets the flag for the
// rest of the run.
vek::fuzz::SeedWriter writer;
bool failed = false;

// `selector` is the fuzz target's switch value for T.
template <typename T>
void Write(const std::string& name, uint8_t selector, const T& value) {
  ndk::ScopedAParcel parcel(AParcel_create());
  // A failed write is turned into size 0, so that it ends in the same error branch as a failed
  // marshal.
  const size_t size = value.writeToParcel(parcel.get()) == STATUS_OK
                          ? static_cast<size_t>(AParcel_getDataSize(parcel.get()))
                          : 0;
  // One extra byte holds the selector. A GestureConfig takes 12 bytes in a parcel, so its seed has
  // 13 bytes and starts with 2.
  vek::fuzz::Seed seed(1 + size);
  seed[0] = selector;
  // The parcel bytes go in after the selector, where the fuzz target expects them. On failure this
  // seed is left out, but main carries on with the others and reports the failure at the end.
  if (size == 0 || AParcel_marshal(parcel.get(), seed.data() + 1, 0, size) != STATUS_OK) {
    failed = true;
    return;
  }
  writer.Add(name, seed);
}

// Puts one entry in each of the two bundles, so seeds that use this renderer contain a boolean
// value as well as a string value.
d3::RendererInfo Renderer() {
  d3::RendererInfo info;
  info.rendererType = d3::RendererType::REMOVISTA;
  info.version = "3.1";
  info.capabilities.putBoolean("partialUpdate", true);
  info.featureFlags.putString("mode", "ambient");
  return info;
}

}  // namespace

int main(int argc, char** argv) {
  // Exit code 2 means the writer could not be opened, which keeps it apart from code 1 for a seed
  // that could not be written.
  if (!writer.Open(argc, argv)) return 2;

  d3::BrightnessConfig brightness;
  // Each lux list has as many entries as its brightness list: three for the aod pair and two for
  // the interactive pair.
  brightness.aodLux = {0, 10, 100};
  brightness.interactiveLux = {0, 50};
  brightness.aodBrightness = {0.1f, 0.2f, 0.3f};
  brightness.interactiveBrightness = {0.5f, 1.0f};
  Write("brightness_config", 0, brightness);

  d3::DisplayControlState control;
  control.displayBrightness = 0.75f;
  control.displayPowerMode = d3::DisplayPowerMode::OFF;
  Write("display_control_state", 1, control);

  d3::GestureConfig gesture;
  gesture.wakeOnTilt = true;
  Write("gesture_config", 2, gesture);

  d3::LocaleConfig locale;
  locale.plusSign = "+";
  locale.minusSign = "-";
  locale.decimalSeparator = ",";
  locale.groupingSeparator = ".";
  Write("locale_config", 3, locale);

  d3::RectF rect;
  rect.left = 1;
  rect.top = 2;
  rect.right = 300;
  rect.bottom = 400;
  Write("rect", 4, rect);

  Write("renderer_info", 5, Renderer());

  d3::DisplayOffloadCapabilities capabilities;
  capabilities.enabled = true;
  // One filled and one default element, so the array seed covers both forms of the nested
  // parcelable.
  capabilities.supportedRenderers = {Renderer(), d3::RendererInfo()};
  Write("capabilities", 6, capabilities);

  d3::RenderSessionProperties properties;
  properties.rendererInfo = Renderer();
  Write("render_session_properties", 7, properties);

  d3::RenderSessionMessage message;
  message.payload =
      d3::RenderSessionMessage::Payload::make<d3::RenderSessionMessage::Payload::Tag::data>(
          std::vector<uint8_t>{1, 2, 3, 4});
  Write("render_session_message", 8, message);
  // Selector 8 is used twice, because a message with a payload and one without take different
  // paths through the reader.
  Write("render_session_message_empty", 8, d3::RenderSessionMessage());

  d3::DisplayOffloadCycleStats stats;
  stats.sessionStats.resize(2);
  stats.sessionStats[0].value1 = 5;
  stats.sessionStats[1].value10 = -1;
  Write("cycle_stats", 9, stats);

  d3::IDisplayOffload::RenderSessionParams params;
  params.sessionId = 3;
  params.zOrder = 1;
  params.boundingBox = rect;
  // The second element is absent, which is not the same as an absent list. The prohibited list is
  // left unset, so this one seed holds both cases.
  params.authorizedBindings = std::vector<std::optional<std::string>>{"clock", std::nullopt};
  Write("render_session_params", 10, params);

  diag::CacheItem item;
  item.index = 1;
  item.pathHash = 0x1234;
  item.format = 2;
  item.size = 4096;
  Write("cache_item", 11, item);

  Write("concrete_render_session", 12, diag::ConcreteRenderSession());

  // Selector 13 lands in the default branch of the target's switch, which reads a bare Payload.
  Write("payload", 13,
        d3::RenderSessionMessage::Payload::make<d3::RenderSessionMessage::Payload::Tag::data>(
            std::vector<uint8_t>{9, 8, 7}));
  // After a failed seed Finish is not called and the exit code is 1; otherwise the writer's own
  // result becomes the exit code.
  return failed ? 1 : writer.Finish();
}
