#include "trfw/osab.h"

#include <cstdlib>
#include <cstring>

#include "state.h"

namespace {

using trfw::internal::Get;

void* Allocate(uint32_t size, uint32_t alignment, uint32_t heap_id, bool aligned) {
  if (trfw::internal::NextAllocationFails()) return nullptr;
  if (alignment < sizeof(void*)) alignment = sizeof(void*);
  // aligned_alloc wants a size that is a multiple of the alignment.
  size_t rounded = (static_cast<size_t>(size) + alignment - 1) / alignment * alignment;
  if (rounded == 0) rounded = alignment;
  void* p = std::aligned_alloc(alignment, rounded);
  if (p == nullptr) return nullptr;
  Get().blocks[p] = {size, heap_id, aligned};
  return p;
}

void Release(void* ptr, bool aligned) {
  if (ptr == nullptr) return;
  auto& blocks = Get().blocks;
  auto it = blocks.find(ptr);
  if (it == blocks.end() || it->second.aligned != aligned) {
    // Freeing what this heap did not hand out (or with the other kind of
    // free) corrupts a real heap: stop here rather than carry on.
    std::fprintf(stderr, "osab: bad free of %p\n", ptr);
    std::abort();
  }
  blocks.erase(it);
  std::free(ptr);
}

bool IsPowerOfTwo(uint32_t v) { return v != 0 && (v & (v - 1)) == 0; }

}  // namespace

extern "C" void* osab_memory_malloc(uint32_t size, uint32_t heap_id) {
  return Allocate(size, 8, heap_id, false);
}

extern "C" void osab_memory_free(void* ptr) { Release(ptr, false); }

extern "C" void* osab_memory_aligned_malloc(uint32_t size, uint32_t alignment, uint32_t heap_id) {
  if (!IsPowerOfTwo(alignment)) {
    ++Get().alloc_calls;
    return nullptr;
  }
  return Allocate(size, alignment, heap_id, true);
}

extern "C" void osab_memory_aligned_free(void* ptr) { Release(ptr, true); }

extern "C" void* osab_data_log_alloc(uint32_t size, uint32_t log_code, uint32_t format) {
  auto& s = Get();
  if (s.fail_data_log_alloc || size == 0) return nullptr;
  void* p = std::malloc(size);
  if (p == nullptr) return nullptr;
  std::memset(p, 0xA5, size);  // a record must write every byte it commits
  s.pending_log_buffers[p] = size;
  return p;
}

extern "C" int32_t osab_data_log_commit(void* buffer, const osab_log_info_t* info) {
  auto& s = Get();
  auto it = s.pending_log_buffers.find(buffer);
  if (it == s.pending_log_buffers.end()) return -1;
  uint32_t size = it->second;
  s.pending_log_buffers.erase(it);
  int32_t result = 0;
  if (info == nullptr || info->buf_size > size) {
    result = -1;
  } else {
    trfw::DataLogRecord rec;
    rec.info = *info;
    const uint8_t* bytes = static_cast<const uint8_t*>(buffer);
    rec.bytes.assign(bytes, bytes + info->buf_size);
    if (s.data_log_file != nullptr) {
      uint32_t header[5] = {info->log_code, info->log_id, info->tap_id, info->format,
                            info->buf_size};
      std::fwrite(header, sizeof(header), 1, s.data_log_file);
      std::fwrite(bytes, 1, info->buf_size, s.data_log_file);
    }
    s.data_log.push_back(std::move(rec));
  }
  std::free(buffer);
  return result;
}

extern "C" void osab_data_log_free(void* buffer) {
  auto& s = Get();
  auto it = s.pending_log_buffers.find(buffer);
  if (it == s.pending_log_buffers.end()) return;
  s.pending_log_buffers.erase(it);
  std::free(buffer);
}

namespace trfw {

size_t LiveAllocations() { return internal::Get().blocks.size(); }
uint64_t AllocationCalls() { return internal::Get().alloc_calls; }

size_t LiveAllocationsOnHeap(uint32_t heap_id) {
  size_t n = 0;
  for (const auto& [p, b] : internal::Get().blocks) n += (b.heap_id == heap_id) ? 1 : 0;
  return n;
}

void FailAllocations(int64_t skip, int64_t count) {
  internal::Get().fail_skip = skip;
  internal::Get().fail_count = count;
}

void StopFailingAllocations() { FailAllocations(0, 0); }

const std::vector<DataLogRecord>& DataLog() { return internal::Get().data_log; }
void ClearDataLog() { internal::Get().data_log.clear(); }
size_t PendingDataLogBuffers() { return internal::Get().pending_log_buffers.size(); }
void FailDataLogAllocations(bool fail) { internal::Get().fail_data_log_alloc = fail; }

bool OpenDataLogFile(const std::string& path) {
  CloseDataLogFile();
  internal::Get().data_log_file = std::fopen(path.c_str(), "wb");
  return internal::Get().data_log_file != nullptr;
}

void CloseDataLogFile() {
  auto& s = internal::Get();
  if (s.data_log_file != nullptr) std::fclose(s.data_log_file);
  s.data_log_file = nullptr;
}

}  // namespace trfw
