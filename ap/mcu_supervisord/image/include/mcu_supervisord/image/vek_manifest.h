#pragma once

// The firmware manifest: feature gates, each a 32-bit hash of a feature
// name with an on/off value, read from the image about to boot and shared
// read-only afterwards.
//
// Wire format (protobuf; other fields skipped at every level):
//   manifest:     2 FeatureGates (length-delimited, repeatable)
//   FeatureGates: 1 FeatureGate (length-delimited, repeated)
//   FeatureGate:  1 name hash (fixed32, required), 2 enabled (bool)

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>

#include "pw_span/span.h"

namespace mcu_supervisord {

// The MCU signals a crash on the GPIO wake line (otherwise on the UART).
inline constexpr uint32_t kCrashSignalOnGpioFeature = 0xa3035ec3;

class VekManifest {
 public:
  enum class AppManifest : int {
    kBootloader = 0,  // ".vek.manifest.bootloader"
    kDiagnostic = 1,  // ".vek.manifest.diagnostic" (what the loaders read)
  };
  using FeatureGateMap = std::unordered_map<uint32_t, bool>;

  static std::unique_ptr<VekManifest> LoadFromFile(const std::string& path, AppManifest kind);
  static std::unique_ptr<VekManifest> LoadFromBuffer(pw::span<const std::byte> bytes);
  // A manifest of these gates (tests and doubles).
  static std::unique_ptr<VekManifest> FromGates(FeatureGateMap gates) {
    return std::unique_ptr<VekManifest>(new VekManifest(std::move(gates)));
  }

  static bool LoadManifestFromFile(const std::string& path, AppManifest kind, FeatureGateMap& map);
  static bool ParseManifest(pw::span<const std::byte> bytes, FeatureGateMap& map);
  static bool ParseFeatureGates(pw::span<const std::byte> bytes, FeatureGateMap& map);
  static bool ParseFeatureGate(pw::span<const std::byte> bytes, FeatureGateMap& map);

  // Present and enabled.
  bool IsFeatureEnabled(uint32_t name_hash) const;
  const FeatureGateMap& feature_gates() const { return feature_gates_; }

 private:
  explicit VekManifest(FeatureGateMap gates) : feature_gates_(std::move(gates)) {
    feature_gates_.max_load_factor(1.0f);
  }

  FeatureGateMap feature_gates_;
};

}  // namespace mcu_supervisord
