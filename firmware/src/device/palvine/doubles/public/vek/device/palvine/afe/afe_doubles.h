#pragma once

// Stand-ins for the parts of the optical front end that are not built yet:
// the operation matcher and manager over the board's operation registry,
// and the closed-loop LED algorithm factory with the board's algorithm.
//
// What they model: the board-facing shape (what the board constructs, hands
// over and installs) and the lookups that need no chip. What they leave
// out: the matcher matches by operation id only, and the board's algorithm
// keeps every LED current as configured (it counts the samples it is given
// and never adjusts a drive).

#include <array>
#include <cstdint>
#include <optional>
#include <utility>

#include "pw_span/span.h"
#include "vek/device/palvine/afe/afe_wiring.h"

namespace vek::device::palvine::afe {

namespace clc {

// One closed-loop LED algorithm: started and stopped by the PPG controller,
// fed every PPG sample.
class Algorithm {
 public:
  virtual ~Algorithm() = default;
  virtual uint8_t id() const = 0;
  virtual void Start() = 0;
  virtual void Stop() = 0;
  virtual void PushPpgSample() = 0;
};

// Hands out the algorithm for an algorithm id; the PPG controller asks for
// its configured id when the configuration is loaded.
class AlgorithmFactory {
 public:
  virtual ~AlgorithmFactory() = default;
  // The algorithm for `id`, not owned by the caller; null when this board
  // has none for it.
  virtual Algorithm* Create(uint8_t id) = 0;
};

namespace tarvix {

// The board's algorithm (id 2). Keeps the LED currents as configured.
class Algorithm final : public clc::Algorithm {
 public:
  static constexpr uint8_t kId = 2;
  uint8_t id() const override { return kId; }
  void Start() override { running_ = true; }
  void Stop() override { running_ = false; }
  void PushPpgSample() override {
    if (running_) ++samples_processed_;
  }
  bool running() const { return running_; }
  uint32_t samples_processed() const { return samples_processed_; }

 private:
  bool running_ = false;
  uint32_t samples_processed_ = 0;
};

}  // namespace tarvix

// The board's factory: id 2 gives its one board algorithm. The debug
// algorithm (id 3) is not in this image, so 3 and any other id give none.
class AlgorithmFactoryImpl final : public AlgorithmFactory {
 public:
  Algorithm* Create(uint8_t id) override {
    return id == tarvix::Algorithm::kId ? &algorithm_ : nullptr;
  }

 private:
  tarvix::Algorithm algorithm_;
};

}  // namespace clc

namespace ops {

// Chooses the operation to run. Here: by id, among the registry's
// operations.
class OperationMatcher {
 public:
  // The operations of exercise sessions without and with GSR.
  static constexpr std::pair<uint16_t, uint16_t> GetExerciseOperationIds() { return {103, 113}; }
  const Operation* GetEnabledOperationById(pw::span<const Operation> operations,
                                           uint16_t id) const;
};

// The operation registry paired with the matcher; owned by the front end's
// device once that exists.
class OperationManager {
 public:
  explicit OperationManager(const OperationMatcher& matcher) : matcher_(&matcher) {}

  pw::span<const Operation> GetOperationRegistry() const {
    return DeviceOperationRegistry::GetOperations();
  }
  // The operation with `id`; null (logged) when the registry has none.
  const Operation* GetOperationById(uint16_t id) const;
  const OperationMatcher& matcher() const { return *matcher_; }

 private:
  const OperationMatcher* matcher_;
};

}  // namespace ops

}  // namespace vek::device::palvine::afe
