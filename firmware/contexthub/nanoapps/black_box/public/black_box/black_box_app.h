#pragma once

// The black box as a built-in nanoapp: records its seven sensors passively
// from start and answers the host's snapshot and fragment requests.

#include "black_box/black_box.h"
#include "chre/target_platform/static_nanoapp.h"
#include "vek/shared/nanoapp_ids.h"

namespace chre {

class BlackBoxApp final : public vek::chre::StaticNanoapp, private vek::nanoapps::black_box::Host {
 public:
  static constexpr uint64_t kAppId = vek::nanoapp_ids::kBlackBox;

  BlackBoxApp();

  bool DoStart() override;
  void DoHandleEvent(uint32_t senderInstanceId, uint16_t eventType, const void* eventData) override;

  vek::nanoapps::black_box::Recorder& recorder() { return recorder_; }

 private:
  bool Send(uint32_t type, uint16_t endpoint, void* data, size_t size) override;
  void* Allocate(size_t size) override;
  void Free(void* data) override;

  vek::nanoapps::black_box::Recorder recorder_;
};

}  // namespace chre
