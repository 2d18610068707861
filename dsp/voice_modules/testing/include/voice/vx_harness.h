// Test tools for the voice modules: guarded payloads, a scriptable library
// and the framework driver's names.
#ifndef VOICE_VX_HARNESS_H_
#define VOICE_VX_HARNESS_H_

#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <vector>

#include "trfw/apmi.h"
#include "trfw/driver.h"
#include "trfw/testing.h"
#include "voice/sonvyre_lib_api.h"

namespace vx::testing {

using trfw::Bytes;
using trfw::HalfAt;
using trfw::MediaFormat;
using trfw::PropList;
using trfw::Session;
using trfw::Stream;
using trfw::WordAt;
using trfw::Words;

// A payload whose last byte is the last readable byte before an inaccessible
// page: reading past it faults.
class GuardedPayload {
 public:
  explicit GuardedPayload(const Bytes& bytes);
  ~GuardedPayload();
  GuardedPayload(const GuardedPayload&) = delete;
  GuardedPayload& operator=(const GuardedPayload&) = delete;
  apmi_buf_t Buf() const;

 private:
  uint8_t* map_ = nullptr;
  size_t map_size_ = 0;
  uint8_t* data_ = nullptr;
  size_t size_ = 0;
};

// An algorithm table that forwards to a real one, recording what it is asked
// and failing or answering ids as a test scripts it. One per process.
struct FakeLib {
  const sonvyre_lib_api_t* real = nullptr;
  int32_t get_mem_req_result = 0;  // non-zero: returned instead of forwarding
  int32_t init_result = 0;
  int32_t process_result = 0;  // returned after forwarding
  std::map<uint32_t, int32_t> fail_set;
  std::map<uint32_t, int32_t> fail_get;
  std::map<uint32_t, Bytes> answers;  // get replies given instead of the real ones
  std::vector<uint32_t> set_ids;
  std::vector<uint32_t> get_ids;
  std::vector<uint32_t> process_samples;

  static FakeLib& Get();
  // Starts afresh over `real` and returns the wrapper table.
  static const sonvyre_lib_api_t* Install(const sonvyre_lib_api_t* real);
  size_t Sets(uint32_t id) const;
};

}  // namespace vx::testing

#endif  // VOICE_VX_HARNESS_H_
