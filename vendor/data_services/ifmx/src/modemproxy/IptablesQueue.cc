// NAT rule commands: queued under the module lock, run one after another in
// queue order by one executor thread that works outside the lock.

#include <future>
#include <string>

#include "ifmx/DaemonServices.h"
#include "ifmx/LogMgr.h"
#include "ifmx/ModemProxy.h"

namespace Ifmx {

namespace {

constexpr int kLogTrace = 1;
constexpr int kLogInfo = 3;

}  // namespace

void ModemProxy::queueIptablesJob(const std::string& command) {
  iptables_queue_.push_back(command);
  if (iptables_running_) {
    return;
  }
  iptables_running_ = true;
  // Earlier executions have all ended: their futures go without waiting.
  iptables_futures_.clear();
  iptables_futures_.push_back(std::async(std::launch::async, [this] { iptablesExecutor(); }));
}

void ModemProxy::iptablesExecutor() {
  for (;;) {
    std::string command;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (iptables_queue_.empty()) {
        iptables_running_ = false;
        IFMX_LOG(kLogInfo, "%s(): No more iptables rules to execute");
        return;
      }
      command = iptables_queue_.front();
      IFMX_LOG(kLogInfo, "%s(): Executing - %s", command.c_str());
      iptables_queue_.pop_front();
    }
    iptablesExec(command);
  }
}

void ModemProxy::iptablesExec(const std::string& command) {
  auto* call = new SystemCallCommand(command);
  const int rc = CommandQueue::getInstance().enqueue(call);
  call->cleanup();
  delete call;
  IFMX_LOG(kLogTrace, "%s(): Command [%s] rc [%d]", command.c_str(), rc);
}

}  // namespace Ifmx
