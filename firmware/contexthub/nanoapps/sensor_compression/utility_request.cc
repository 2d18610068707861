#define PW_LOG_MODULE_NAME "SensorCompression"

#include "sensor_compression/utility_request.h"

#include <algorithm>

#include "nanoapp_cli_util/request.h"
#include "pw_log/log.h"

namespace chre::sensor_compression {
namespace {

namespace cli = nanoapp_cli_util::pwpb;
using RequestFields = cli::SensorCompressionNanoappRequest::Fields;
using OverrideFields = cli::SensorCompressionNanoappRequest::TokenOverride::Fields;

}  // namespace

void ApplyUtilityRequest(pw::ConstByteSpan body, uint64_t now_ns, UtilityState& state) {
  cli::Request::StreamDecoder request(body);
  if (!request.Next().ok()) return;
  const auto field = request.Field();
  if (!field.ok()) return;
  if (field.value() != cli::Request::Fields::kSensorCompressionNanoappRequest) {
    PW_LOG_WARN("Utility request is not for Sensor Compression: %u",
                static_cast<unsigned>(field.value()));
    return;
  }
  auto nested = request.GetSensorCompressionNanoappRequestDecoder();
  if (!nested.ok()) return;
  auto& decoder = nested.value();
  while (decoder.Next().ok()) {
    const auto command = decoder.Field();
    if (!command.ok()) return;
    switch (command.value()) {
      case RequestFields::kEnableFeature: {
        const pw::Result<bool> enable = decoder.ReadEnableFeature();
        if (!enable.ok()) return;
        if (enable.value() != state.active) {
          state.active = enable.value();
          PW_LOG_INFO("Algorithm output tracking now set to: %hu",
                      static_cast<unsigned short>(state.active));
        }
        break;
      }
      case RequestFields::kEnableLogging: {
        const pw::Result<bool> enable = decoder.ReadEnableLogging();
        if (!enable.ok()) return;
        state.logging = enable.value();
        PW_LOG_INFO("Algorithm logging now set to: %hu",
                    static_cast<unsigned short>(state.logging));
        break;
      }
      case RequestFields::kTokenOverride: {
        state.override_count = 0;
        auto token_override = decoder.GetTokenOverrideDecoder();
        if (!token_override.ok()) return;
        auto& values = token_override.value();
        if (!values.Next().ok()) {
          PW_LOG_WARN("Decoder failed before reading num_iterations.");
          break;
        }
        const auto first = values.Field();
        if (!first.ok() || first.value() != OverrideFields::kIterations) {
          PW_LOG_WARN("Failed to decode token override num_iterations.");
          break;
        }
        const pw::Result<int32_t> iterations = values.ReadIterations();
        if (!iterations.ok()) {
          PW_LOG_WARN("Failed to decode token override num_iterations.");
          break;
        }
        state.override_entries[0] = {
            now_ns, std::min(static_cast<uint32_t>(iterations.value()), kMaxOverrideIterations)};
        state.override_count = 1;
        const auto next = values.Next();
        const auto second = values.Field();
        if (!next.ok() || !second.ok() || second.value() != OverrideFields::kTokens) {
          PW_LOG_WARN("Decoder failed before reading token_vals.");
          state.override_count = 0;
          break;
        }
        std::array<int32_t, kMaxOverrideEntries - 1> tokens{};
        const pw::StatusWithSize read = values.ReadTokens(tokens);
        if (!read.ok()) {
          PW_LOG_WARN("Failed to decode token override token_vals.");
          state.override_count = 0;
          break;
        }
        for (size_t i = 0; i < read.size() && state.override_count < kMaxOverrideEntries; ++i) {
          state.override_entries[state.override_count++] = {now_ns,
                                                            static_cast<uint32_t>(tokens[i])};
        }
        PW_LOG_INFO("Generated an override token of length %zu", state.override_count);
        break;
      }
      default:
        PW_LOG_WARN("Unknown NCU field: %u", static_cast<unsigned>(command.value()));
        break;
    }
  }
}

}  // namespace chre::sensor_compression
