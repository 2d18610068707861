/*
 * Queues flush requests and lets them through one at a time. A request moves from queue_ into
 * current_ only while current_ holds an empty type list, and completions then strike types off
 * current_ until the list is empty again. Each method takes the same timed lock and, if it does
 * not get it, gives up with a fallback value instead of waiting on.
 */
#include "health_service/flush_controller.h"

#include <cinttypes>
#include <cstdio>
#include <string>

namespace vendor::norvale_hathwick::healthservices::implementation {

void FlushController::AddRequest(int32_t id, std::vector<SensorDataType> types) {
  auto lock = lock_.Acquire(kGlobalLockTimeoutMs);
  if (!lock.owns_lock()) return;
  queue_.push_back({id, std::move(types)});
}

FlushController::Request FlushController::GetNextRequest() {
  auto lock = lock_.Acquire(kGlobalLockTimeoutMs);
  if (!lock.owns_lock()) return {};
  // Idle means a list that is present but empty; an absent list does not count.
  bool idle = current_.data_types.has_value() && current_.data_types->empty();
  // The request returned here carries no list, which tells the caller that there is nothing to
  // serve now.
  if (!idle || queue_.empty()) return {};
  current_ = std::move(queue_.front());
  queue_.pop_front();
  // A request without a list would otherwise block the queue, as it could never look idle.
  if (!current_.data_types) current_.data_types.emplace();
  return current_;
}

bool FlushController::RemoveFlushedDataTypes(const std::vector<SensorDataType>& types) {
  auto lock = lock_.Acquire(kGlobalLockTimeoutMs);
  if (!lock.owns_lock()) return false;
  if (types.empty()) return true;
  if (!current_.data_types) return false;
  // Struck off on a copy: an acknowledgement that does not match is ignored
  // as a whole.
  std::vector<SensorDataType> pending = *current_.data_types;
  size_t erased = 0;
  for (SensorDataType type : types) erased += std::erase(pending, type);
  // With A, B and C pending, types A and B erase 2 of 2 and leave C. Types A and D erase only 1 of
  // 2, so the copy is dropped and current_ stays as it was.
  if (erased != types.size()) return false;
  *current_.data_types = std::move(pending);
  return true;
}

void FlushController::SetLastRequestTime(uint64_t time_ns) {
  auto lock = lock_.Acquire(kGlobalLockTimeoutMs);
  if (lock.owns_lock()) last_request_time_ns_ = time_ns;
}

FlushController::Request FlushController::Current() {
  auto lock = lock_.Acquire(kGlobalLockTimeoutMs);
  if (!lock.owns_lock()) return {};
  return current_;
}

bool FlushController::DumpDebugInfo(int fd, const char**, uint32_t) const {
  dprintf(fd, "#######################\n");
  dprintf(fd, "FlushController\n");
  // A copy taken under the lock keeps the dump away from a queue that a
  // Binder thread changes meanwhile.
  std::deque<Request> queue;
  uint64_t last_request_time_ns = 0;
  {
    auto lock = lock_.Acquire(kGlobalLockTimeoutMs);
    if (lock.owns_lock()) {
      queue = queue_;
      last_request_time_ns = last_request_time_ns_;
    }
  }
  dprintf(fd, "Number of requests in flush queue: %zu\n", queue.size());
  if (queue.empty()) return true;
  dprintf(fd, "Last flush request timestamp: %" PRId64 "\n",
          static_cast<int64_t>(last_request_time_ns));
  std::string text;
  for (size_t i = 0; i < queue.size(); ++i) {
    text += "  Request " + std::to_string(i) + ": ";
    if (queue[i].data_types) {
      for (SensorDataType type : *queue[i].data_types) {
        text += std::string(SensorDataTypeName(type)) + " ";
      }
    }
    text += "\n";
  }
  dprintf(fd, "Pending flush requests:\n%s\n", text.c_str());
  return true;
}

}  // namespace vendor::norvale_hathwick::healthservices::implementation
