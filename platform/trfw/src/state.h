// Process-wide state of the framework stand-in, shared by its source files.
#ifndef TRFW_SRC_STATE_H_
#define TRFW_SRC_STATE_H_

#include <cstdio>
#include <map>

#include "trfw/testing.h"

namespace trfw::internal {

struct Block {
  uint32_t size;
  uint32_t heap_id;
  bool aligned;
};

struct State {
  // debug log
  std::vector<LogEntry> logs;
  bool echo_logs = false;
  // heap
  std::map<void*, Block> blocks;
  uint64_t alloc_calls = 0;
  int64_t fail_skip = 0;
  int64_t fail_count = 0;
  // data log
  std::map<void*, uint32_t> pending_log_buffers;
  std::vector<DataLogRecord> data_log;
  bool fail_data_log_alloc = false;
  std::FILE* data_log_file = nullptr;
  // accelerator
  NpxState npx;
  bool npx_fail_create = false;
  std::map<uint32_t, int32_t> npx_fail_set;
  std::map<uint32_t, int32_t> npx_fail_get;
  uint32_t npx_kpps = 0;
  std::vector<std::vector<int32_t>> npx_scores;
  uint32_t npx_tensor_count[2] = {1, 1};  // inputs, outputs
  uint32_t npx_tensor_bytes[2] = {320, 8};
  int32_t npx_fail_load = 0;
  uint8_t npx_cost_select = 0;
};

State& Get();

// True when the allocation now being attempted is to fail.
bool NextAllocationFails();

}  // namespace trfw::internal

#endif  // TRFW_SRC_STATE_H_
