/*
 * Checks client requests against the chip's properties and turns the results into Binder statuses.
 * CheckCompose, CheckPwleV2 and CheckVendorEffect stop at the first rule a request breaks, log the
 * reason and return a status; a request that passes yields std::nullopt or, for a vendor effect,
 * the parsed primitive. A failure reported as a vibhal::Error goes through to_binder_status
 * instead. For playback, create_completion_handler ties the client's callback to the shared
 * StateCell, so that the end of an effect both frees the state and tells the client.
 */
#include "zandrel_vibrator/ivibrator_server.h"

namespace zandrel_vibrator::server {

using vibhal::FloatText;
using vibhal::tracing::Level;

void Log(Level level, std::string message) {
  vibhal::tracing::Emit(level, kServerTarget, std::move(message));
}

ndk::ScopedAStatus Code(binder_exception_t code) {
  return ndk::ScopedAStatus::fromExceptionCode(code);
}

// Whatever the cause, the client gets only EX_SERVICE_SPECIFIC; the error's text goes to the log
// alone.
ndk::ScopedAStatus to_binder_status(const vibhal::Error& error) {
  Log(Level::kError, "Vibrator operation failed: " + error.ToString());
  return Code(EX_SERVICE_SPECIFIC);
}

// Hands the status back unchanged, so it can wrap a return value. A failure leaves a record with
// an empty message and the exception code as its "error" field, such as "-3" for
// EX_ILLEGAL_ARGUMENT; success leaves none.
ndk::ScopedAStatus Finish(ndk::ScopedAStatus status) {
  if (!status.isOk()) {
    vibhal::tracing::Emit(Level::kError, kServerTarget, "",
                          {{"error", std::to_string(status.getExceptionCode())}});
  }
  return status;
}

std::string CallbackText(const std::shared_ptr<hal::IVibratorCallback>& callback) {
  return callback ? "Some(IVibratorCallback)" : "None";
}

// The callback may be null, but state must not be: it is dereferenced here and again when the
// handler runs.
CompletionHandler create_completion_handler(std::shared_ptr<hal::IVibratorCallback> callback,
                                            std::shared_ptr<StateCell> state) {
  // The span's fields have to be read before the lambda below moves callback and state away;
  // afterwards both pointers would be null.
  vibhal::tracing::Span span(
      Level::kInfo, kServerTarget, "create_completion_handler",
      {{"callback", CallbackText(callback)}, {"state", ToString(state->Get())}});
  return CompletionHandler([callback = std::move(callback), state = std::move(state)]() mutable {
    // Idle is set before the client is told, so a client that reacts to onComplete no longer finds
    // this effect's playing state. A callback that fails is only logged and leaves the state idle.
    state->Set(VibratorState::Idle());
    if (callback) {
      ndk::ScopedAStatus status = callback->onComplete();
      if (!status.isOk()) {
        Log(Level::kError, "Failed to call onComplete callback: " + status.getDescription());
      }
    }
    // Drops both references after the run, so a handler that is kept around does not hold the
    // client's callback or the state cell alive. The body cannot run a second time after this,
    // because state is then null.
    callback.reset();
    state.reset();
  });
}

std::optional<ndk::ScopedAStatus> CheckCompose(const ChipProperties& properties,
                                               const std::vector<hal::CompositeEffect>& composite) {
  // The limit is raised to at least 0 before the cast, since a negative int would turn into a huge
  // size_t and let every length pass.
  if (composite.size() > static_cast<size_t>(std::max(properties.composition_size_max, 0))) {
    Log(Level::kError, "Composition size " + std::to_string(composite.size()) + " exceeds max " +
                           std::to_string(properties.composition_size_max));
    return Code(EX_ILLEGAL_ARGUMENT);
  }
  // Starts true, so an empty composition skips the loop and is refused below as all NOOP.
  bool all_noop = true;
  for (const hal::CompositeEffect& entry : composite) {
    // NOOP gets no exemption: it must be listed in primitive_durations like any other primitive.
    // Within an entry the order is primitive, delay, scale, and an earlier entry's fault hides
    // those of later ones.
    if (!properties.primitive_durations.contains(entry.primitive)) {
      Log(Level::kError,
          "Composition contains unsupported primitive " + hal::toString(entry.primitive));
      return Code(EX_UNSUPPORTED_OPERATION);
    }
    if (entry.delayMs < 0 || entry.delayMs > properties.composition_delay_max_ms) {
      Log(Level::kError, "Effect delay " + std::to_string(entry.delayMs) +
                             "ms is out of range [0, " +
                             std::to_string(properties.composition_delay_max_ms) + "]");
      return Code(EX_ILLEGAL_ARGUMENT);
    }
    if (!UnitRange(entry.scale)) {
      Log(Level::kError,
          "Effect scale " + FloatText(entry.scale) + " is out of the valid range [0.0, 1.0]");
      return Code(EX_ILLEGAL_ARGUMENT);
    }
    all_noop = all_noop && entry.primitive == hal::CompositePrimitive::NOOP;
  }
  if (all_noop) {
    Log(Level::kError, "All primitives are NOOP");
    return Code(EX_ILLEGAL_ARGUMENT);
  }
  return std::nullopt;
}

// Length is checked before the map, so an overlong composition gets EX_ILLEGAL_ARGUMENT even on a
// chip whose map is empty.
std::optional<ndk::ScopedAStatus> CheckPwleV2(const ChipProperties& properties,
                                              const hal::CompositePwleV2& composite) {
  const auto& points = composite.pwlePrimitives;
  if (points.size() > static_cast<size_t>(std::max(properties.pwle_v2_composition_size_max, 0))) {
    Log(Level::kError, "PWLE V2 composition size " + std::to_string(points.size()) +
                           " exceeds max " +
                           std::to_string(properties.pwle_v2_composition_size_max));
    return Code(EX_ILLEGAL_ARGUMENT);
  }
  const auto& map = properties.frequency_to_acceleration_map;
  // Besides reporting missing support, this return keeps front() and back() below from being
  // called on an empty vector.
  if (map.empty()) {
    Log(Level::kError, "Empty frequency_to_acceleration_map! PWLE Unsupported.");
    return Code(EX_UNSUPPORTED_OPERATION);
  }
  // The ends of the map serve as the frequency bounds, so its entries must be sorted by rising
  // frequency. With entries at 100 and 300 Hz, a point at 99.5 Hz is refused.
  const float lowest = map.front().frequencyHz;
  const float highest = map.back().frequencyHz;
  const int32_t longest = properties.pwle_v2_primitive_duration_max_ms;
  for (const hal::PwleV2Primitive& point : points) {
    if (!UnitRange(point.amplitude)) {
      Log(Level::kError,
          "PWLE V2 amplitude " + FloatText(point.amplitude) + " is out of range [0.0, 1.0]");
      return Code(EX_ILLEGAL_ARGUMENT);
    }
    if (point.timeMillis < 0 || point.timeMillis > longest) {
      Log(Level::kError, "PWLE V2 duration " + std::to_string(point.timeMillis) +
                             "ms is out of range [0, " + std::to_string(longest) + "]");
      return Code(EX_ILLEGAL_ARGUMENT);
    }
    // Written as a negated range test so that NaN is refused too: both comparisons are false for
    // NaN, and the negation makes the condition true.
    if (!(point.frequencyHz >= lowest && point.frequencyHz <= highest)) {
      Log(Level::kError, "PWLE V2 frequency " + FloatText(point.frequencyHz) +
                             "Hz is out of supported range [" + FloatText(lowest) + ", " +
                             FloatText(highest) + "]");
      return Code(EX_ILLEGAL_ARGUMENT);
    }
  }
  return std::nullopt;
}

// Scales out of range give EX_ILLEGAL_ARGUMENT, while problems with the contents of vendorData
// give EX_SERVICE_SPECIFIC. The caller must look at which alternative the variant holds.
std::variant<ExpressivePrimitive, ndk::ScopedAStatus> CheckVendorEffect(
    const ChipProperties& properties, const hal::VendorEffect& effect) {
  if (!UnitRange(effect.scale)) {
    Log(Level::kError,
        "Effect scale " + FloatText(effect.scale) + " is out of the valid range [0.0, 1.0]");
    return Code(EX_ILLEGAL_ARGUMENT);
  }
  if (!UnitRange(effect.vendorScale)) {
    Log(Level::kError, "Effect vendorScale " + FloatText(effect.vendorScale) +
                           " is out of the valid range [0.0, 1.0]");
    return Code(EX_ILLEGAL_ARGUMENT);
  }
  std::optional<int32_t> type = effect.vendorData.getInt("VendorEffectType");
  if (!type) {
    Log(Level::kError, "VendorEffect missing 'VendorEffectType' in vendorData");
    return Code(EX_SERVICE_SPECIFIC);
  }
  // Only the low 16 bits count: 65536 becomes 0 and is accepted, while -1 becomes 65535 and is
  // refused. The id below is cut the same way, so 65540 selects id 4.
  const uint16_t type_low = static_cast<uint16_t>(*type);
  if (type_low != 0) {
    vibhal::Error error("Unsupported vendor effect type: " + std::to_string(type_low));
    Log(Level::kError,
        "Unsupported VendorEffectType " + std::to_string(type_low) + ": " + error.ToString());
    return Code(EX_SERVICE_SPECIFIC);
  }
  std::optional<int32_t> id = effect.vendorData.getInt("id");
  if (!id) {
    Log(Level::kError, "VendorEffect missing 'id' in vendorData");
    return Code(EX_SERVICE_SPECIFIC);
  }
  const uint16_t id_low = static_cast<uint16_t>(*id);
  vibhal::Result<ExpressivePrimitiveEffect> primitive = ExpressivePrimitiveFrom(id_low);
  if (!primitive.ok()) {
    Log(Level::kError, "Invalid Expressive Primitive effect: " + std::to_string(id_low) + ": " +
                           primitive.error().ToString());
    return Code(EX_SERVICE_SPECIFIC);
  }
  const auto& supported = properties.supported_expressive_primitives;
  // A valid id is not enough; the chip must also list the primitive it maps to.
  if (std::find(supported.begin(), supported.end(), primitive.value()) == supported.end()) {
    Log(Level::kError,
        "Perform request contains unsupported effect " + ToString(primitive.value()));
    return Code(EX_SERVICE_SPECIFIC);
  }
  return ExpressivePrimitive{primitive.value(), effect.scale};
}

}  // namespace zandrel_vibrator::server
