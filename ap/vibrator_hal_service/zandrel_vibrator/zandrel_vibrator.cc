/*
 * Turns vibration effects, states and expressive primitive ids into text, checks raw primitive
 * ids, and defines a chip vibrator that refuses its operations. The effect overload of ToString
 * dispatches on the variant's current alternative and calls the primitive overload for expressive
 * ones. The dummy's methods share one helper that builds an error naming the operation, and they
 * keep no state.
 */
#include "zandrel_vibrator/zandrel_vibrator.h"

#include "vibhal/text.h"
#include "zandrel_vibrator/dummy_chip_vibrator.h"

namespace zandrel_vibrator {

std::string ToString(ExpressivePrimitiveEffect effect) {
  switch (effect) {
    case ExpressivePrimitiveEffect::MSPIN:
      return "MSPIN";
    case ExpressivePrimitiveEffect::MQUICKRISE:
      return "MQUICKRISE";
    case ExpressivePrimitiveEffect::MSLOWRISE:
      return "MSLOWRISE";
    case ExpressivePrimitiveEffect::MQUICKFALL:
      return "MQUICKFALL";
    case ExpressivePrimitiveEffect::MTHUD:
      return "MTHUD";
  }
  // A value outside the listed cases still gets text, its decimal number.
  return std::to_string(static_cast<int>(effect));
}

vibhal::Result<ExpressivePrimitiveEffect> ExpressivePrimitiveFrom(uint16_t id) {
  // The id is unsigned, so one upper bound is enough. This relies on MTHUD being the highest
  // enumerator; a later one above it would be refused here.
  if (id > static_cast<uint16_t>(ExpressivePrimitiveEffect::MTHUD)) {
    return vibhal::Error("Unsupported predefined vendor effect ID: " + std::to_string(id));
  }
  return static_cast<ExpressivePrimitiveEffect>(id);
}

std::string ToString(const ZandrelVibratorEffect& effect) {
  // std::visit needs an operator() for each alternative, so a new effect type fails to compile
  // until it gets one here.
  struct Visitor {
    std::string operator()(const OnEffect& on) const {
      return "On(" + std::to_string(on.timeout_ms) + ")";
    }
    std::string operator()(const PrebakedEffect& prebaked) const {
      return "Prebaked(" + hal::toString(prebaked.effect) + ", " +
             hal::toString(prebaked.strength) + ")";
    }
    std::string operator()(const ComposeEffect& compose) const {
      std::string text = "Compose([";
      for (size_t i = 0; i < compose.composite.size(); ++i) {
        if (i > 0) text += ", ";
        text += compose.composite[i].toString();
      }
      return text + "])";
    }
    std::string operator()(const PwleV2Effect& pwle) const {
      // composite is a pointer that must be set before the effect is printed.
      return "PwleV2(" + pwle.composite->toString() + ")";
    }
    std::string operator()(const ExpressivePrimitive& primitive) const {
      return "ExpressivePrimitive(" + ToString(primitive.effect) + ", " +
             vibhal::FloatText(primitive.scale) + ")";
    }
  };
  return std::visit(Visitor{}, effect);
}

std::string ToString(VibratorState state) {
  switch (state.kind) {
    case VibratorState::Kind::kIdle:
      return "Idle";
    case VibratorState::Kind::kExternalControl:
      return "ExternalControl";
    case VibratorState::Kind::kPlaying:
      return state.live_amplitude ? "Playing(true)" : "Playing(false)";
  }
  return "?";
}

namespace {
vibhal::Error Unsupported(const char* operation) {
  return vibhal::Error(std::string("Dummy vibrator does not support ") + operation);
}
}  // namespace

// on_complete is dropped without being called: the error result is the only answer a caller gets.
vibhal::Result<int32_t> DummyChipVibrator::prepare(const ZandrelVibratorEffect& /*effect*/,
                                                   CompletionHandler /*on_complete*/) {
  return Unsupported("prepare");
}
vibhal::Status DummyChipVibrator::trigger() { return Unsupported("trigger"); }
vibhal::Status DummyChipVibrator::cancel() { return Unsupported("cancel"); }
vibhal::Status DummyChipVibrator::set_external_control(bool /*enabled*/) {
  return Unsupported("set_external_control");
}
vibhal::Status DummyChipVibrator::live_amplitude_update(float /*amplitude*/) {
  return Unsupported("live_amplitude_update");
}

}  // namespace zandrel_vibrator
