/*
 * Places test payloads directly against an inaccessible page and puts a scriptable table in front
 * of a real algorithm library. The table's functions find the one shared FakeLib through Get(),
 * log ids and sample counts there, then return a scripted result or forward the call. Install must
 * run before a test scripts anything, because it clears that shared state.
 */
#include "voice/vx_harness.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>

namespace vx::testing {

GuardedPayload::GuardedPayload(const Bytes& bytes) : size_(bytes.size()) {
  size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  // Rounds the payload up to whole pages and adds one for the guard. With 4096-byte pages, 5000
  // bytes give 3 pages, the guard starts at offset 8192 and the data at 3192. The start therefore
  // has no guaranteed alignment.
  size_t pages = (size_ + page - 1) / page + 1;
  map_size_ = pages * page;
  void* m = mmap(nullptr, map_size_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (m == MAP_FAILED) std::abort();
  map_ = static_cast<uint8_t*>(m);
  uint8_t* guard = map_ + map_size_ - page;
  mprotect(guard, page, PROT_NONE);
  data_ = guard - size_;
  if (size_ != 0) std::memcpy(data_, bytes.data(), size_);
}

GuardedPayload::~GuardedPayload() { munmap(map_, map_size_); }

apmi_buf_t GuardedPayload::Buf() const {
  // For an empty payload data_ equals the guard page's address, so null is handed out instead.
  return {size_ == 0 ? nullptr : reinterpret_cast<int8_t*>(data_), static_cast<uint32_t>(size_),
          static_cast<uint32_t>(size_)};
}

namespace {

int32_t FakeGetMemReq(uint32_t query_id, void* mem_req, int32_t static_cfg_id, void* static_cfg,
                      uint32_t rec_size, uint32_t* alignment) {
  FakeLib& f = FakeLib::Get();
  if (f.get_mem_req_result != 0) return f.get_mem_req_result;
  return f.real->get_mem_req(query_id, mem_req, static_cfg_id, static_cfg, rec_size, alignment);
}

int32_t FakeInit(void** handle, void* memory, uint32_t size, void* static_cfg) {
  FakeLib& f = FakeLib::Get();
  if (f.init_result != 0) return f.init_result;
  return f.real->init(handle, memory, size, static_cfg);
}

int32_t FakeSetParam(void* handle, uint32_t id, void* payload, uint32_t size) {
  FakeLib& f = FakeLib::Get();
  // Logged before the failure check, so Sets() also counts refused calls.
  f.set_ids.push_back(id);
  // Being in the map decides, not the value: an id scripted with 0 reports success without
  // reaching the real library.
  if (auto it = f.fail_set.find(id); it != f.fail_set.end()) return it->second;
  return f.real->set_param(handle, id, payload, size);
}

int32_t FakeGetParam(void* handle, uint32_t id, void* buffer, uint32_t buffer_size,
                     uint32_t* actual_size) {
  FakeLib& f = FakeLib::Get();
  f.get_ids.push_back(id);
  // A scripted failure wins over a scripted answer for the same id.
  if (auto it = f.fail_get.find(id); it != f.fail_get.end()) return it->second;
  if (auto it = f.answers.find(id); it != f.answers.end()) {
    // Reports the scripted answer's whole size even when only part of it
    // fits, as a library that claims more than its buffer would.
    if (buffer == nullptr) return 3;
    std::memcpy(buffer, it->second.data(), std::min<size_t>(it->second.size(), buffer_size));
    *actual_size = static_cast<uint32_t>(it->second.size());
    return 0;
  }
  return f.real->get_param(handle, id, buffer, buffer_size, actual_size);
}

int32_t FakeProcess(void* handle, void* out_desc, uint32_t out_size, void* in_desc,
                    uint32_t in_size) {
  FakeLib& f = FakeLib::Get();
  uint32_t samples;
  std::memcpy(&samples, in_desc, 4);
  f.process_samples.push_back(samples);
  int32_t r = f.real->process(handle, out_desc, out_size, in_desc, in_size);
  // The real library has already run, so its state and output advance even when a failure is
  // reported.
  return f.process_result != 0 ? f.process_result : r;
}

const sonvyre_lib_api_t kFakeTable = {&FakeGetMemReq, &FakeInit, &FakeSetParam, &FakeGetParam,
                                      &FakeProcess};

}  // namespace

FakeLib& FakeLib::Get() {
  static FakeLib lib;
  return lib;
}

const sonvyre_lib_api_t* FakeLib::Install(const sonvyre_lib_api_t* real) {
  Get() = FakeLib{};
  // Must follow the reset, which nulls this pointer.
  Get().real = real;
  return &kFakeTable;
}

size_t FakeLib::Sets(uint32_t id) const {
  size_t n = 0;
  for (uint32_t s : set_ids) n += (s == id) ? 1 : 0;
  return n;
}

}  // namespace vx::testing
