#pragma once

#include "vek/msgframework/queue.h"
#include "vek/msgframework/service.h"

namespace vek::mf_services::shell {

// Gives the debug shell's command handlers an identity in the message
// framework: they post with this service's id and wait for answers on its
// bare queue ("shell_queue"), which no dispatcher drains.
class ShellService final : public msgframework::Service {
 public:
  static constexpr ServiceId kId = kShellService;

  explicit ShellService(msgframework::QueueLList& queue) : Service(kId, "Shell"), queue_(&queue) {}

  void Dispatch(const msgframework::Message*) override {}
  void Setup() override;
  void Teardown() override {}

  msgframework::QueueLList& queue() { return *queue_; }

 private:
  msgframework::QueueLList* queue_;
};

}  // namespace vek::mf_services::shell
