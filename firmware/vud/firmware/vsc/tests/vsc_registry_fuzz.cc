// Fuzzes vscGetRegistryValue over "/vsc" values the application processor
// can write: each input writes one property of the "/vsc" tree (record
// layout in vsc_registry_fuzz_record.h) and reads it back as an algorithm
// does, into a heap buffer of exactly the size it asks for.
//
// What must hold: a read never writes outside its buffer; a failed read
// leaves the buffer as it was; a read succeeds exactly when the text holds
// the value the type asks for (the integers within their type's range), and
// then gives that value.
// Seeds: vsc_registry_fuzz_seeds (fuzz_corpus/vsc_registry).

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "pw_assert/check.h"
#include "pw_sync/binary_semaphore.h"
#include "vsc/vsc.h"
#include "vsc/vsc_controller.h"
#include "vsc/vsc_types.h"
#include "vsc_registry_fuzz_record.h"
#include "vud/testing/vud_sensor_test_util.h"
#include "vud/vud_registry.h"

// The runtime's heap and assertion handler, which the image takes from its
// heaps and crash handler.
extern "C" void* __wrap_malloc(size_t size) { return std::malloc(size); }
extern "C" void __wrap_free(void* ptr) { std::free(ptr); }
extern "C" void __xrb_assert_func(const char* file, int line, const char* expression) {
  PW_CRASH("%s:%d: %s", file, line, expression);
}

namespace {

using vsc::RegistryValue;
using namespace vsc::fuzz;

void* NewInstance() {
  static int instance;
  return &instance;
}
bool Configure(void*, int64_t, int64_t) { return true; }
bool Disable(void*) { return true; }

const VscSensorControl kControl = {&NewInstance, &Configure, &Disable, nullptr, nullptr,
                                   nullptr,      nullptr,    nullptr,  0};
const VscSensorInfo kInfo = {0x10009, "registry_reader", "fuzz", 1, 1, 1, 1, 5000, 0, 0, "",
                             "",      1000000,           0};
const VscSensorListItem kItem = {&kInfo, &kControl};

void PublishReader() {
  uint32_t handle = 0;
  PW_CHECK(vscPublishSensor(&handle, &kItem));
}
const vsc::InitConfig kModules[] = {{&PublishReader, nullptr, true}};

// The sample road, the registry and a started controller with one
// published algorithm; made once per process.
class Env : public vud::testing::SensorFixture {
 public:
  Env() {
    SetUp();
    PW_CHECK(vud::VudRegistryMgr::Init() == vud::kErrNone);
    controller = new vsc::Controller(NewThreadAttrs("VSC"), kModules);
    vsc::Controller::SetInstance(controller);
    PW_CHECK(controller->start() == vud::kErrNone);
    Settle();
    PW_CHECK(controller->sensors().size() == 1);
    reader = controller->sensors()[0].get();
  }
  void TestBody() override {}

  // Runs `fn` on the controller's worker with the reader current, asked
  // from one caller thread for the whole process: a thread per input would
  // pile up, as the host kernel parks the threads of finished tasks.
  void AsReader(void (*fn)(void*), void* arg) {
    if (!caller_) {
      PW_CHECK(vud::VudThread::Create([](void* env) { static_cast<Env*>(env)->CallerLoop(); }, this,
                                      vud::kVudHeapMain, nullptr, NewThreadAttrs("caller"),
                                      &caller_) == vud::kErrNone);
    }
    job_fn_ = fn;
    job_arg_ = arg;
    job_done_ = false;
    job_ready_.release();
    for (int i = 0; i < 100 && !job_done_.load(); ++i) Settle();
    PW_CHECK(job_done_.load());
    Settle();
  }

  vsc::Controller* controller = nullptr;
  vsc::Sensor* reader = nullptr;

 private:
  void CallerLoop() {
    for (;;) {
      job_ready_.acquire();
      controller->runAsSensor(reader, job_fn_, job_arg_);
      job_done_ = true;
    }
  }

  refcount::reffed_ptr<vud::VudThread> caller_;
  pw::sync::BinarySemaphore job_ready_;
  void (*job_fn_)(void*) = nullptr;
  void* job_arg_ = nullptr;
  std::atomic<bool> job_done_{false};
};

Env& TheEnv() {
  static Env* env = new Env();
  return *env;
}

// The value an integer text stands for, as the registry's readers take it:
// the whole text is one number (base prefixes allowed), within [lo, hi].
bool ReferenceInteger(const char* text, long long lo, long long hi, long long* out) {
  const char* p = text;
  while (*p == ' ' || (*p >= '\t' && *p <= '\r')) ++p;
  const bool negative = *p == '-';
  char* end = nullptr;
  errno = 0;
  long long v = 0;
  if (lo < 0) {
    v = std::strtoll(text, &end, 0);
  } else {
    if (negative) return false;
    const unsigned long long u = std::strtoull(text, &end, 0);
    if (u > static_cast<unsigned long long>(LLONG_MAX)) return false;
    v = static_cast<long long>(u);
  }
  if (*text == '\0' || end == text || *end != '\0' || errno == ERANGE) return false;
  if (v < lo || v > hi) return false;
  *out = v;
  return true;
}

// The first `count` elements of an array text, each taking what the
// previous one left; integers must fit an int.
bool ReferenceArray(const char* text, uint32_t count, bool floats, std::vector<uint8_t>* out) {
  const char* p = text;
  for (uint32_t i = 0; i < count; ++i) {
    char* end = nullptr;
    errno = 0;
    if (floats) {
      const float v = std::strtof(p, &end);
      if (end == p) return false;
      std::memcpy(out->data() + 4 * i, &v, 4);
    } else {
      const long v = std::strtol(p, &end, 0);
      if (end == p || errno == ERANGE || v < INT_MIN || v > INT_MAX) return false;
      const int iv = static_cast<int>(v);
      std::memcpy(out->data() + 4 * i, &iv, 4);
    }
    p = end;
  }
  return true;
}

// What the read should give: the whole buffer afterwards, and the result.
bool Expected(const RegistryValue& value, const std::string& text, bool present,
              std::vector<uint8_t>* buffer) {
  if (!present) return false;
  const uint32_t size = static_cast<uint32_t>(buffer->size());
  const bool isArray =
      value.kind == RegistryValue::FloatArray || value.kind == RegistryValue::IntArray;
  if (isArray ? size < value.size : size != value.size) return false;
  long long v = 0;
  switch (value.kind) {
    case RegistryValue::U8:
      if (!ReferenceInteger(text.c_str(), 0, UINT8_MAX, &v)) return false;
      (*buffer)[0] = static_cast<uint8_t>(v);
      return true;
    case RegistryValue::U32: {
      if (!ReferenceInteger(text.c_str(), 0, UINT32_MAX, &v)) return false;
      const uint32_t u = static_cast<uint32_t>(v);
      std::memcpy(buffer->data(), &u, 4);
      return true;
    }
    case RegistryValue::Int: {
      if (!ReferenceInteger(text.c_str(), INT_MIN, INT_MAX, &v)) return false;
      const int i = static_cast<int>(v);
      std::memcpy(buffer->data(), &i, 4);
      return true;
    }
    case RegistryValue::Floats:
    case RegistryValue::FloatArray:
    case RegistryValue::IntArray: {
      std::vector<uint8_t> parsed(*buffer);
      if (!ReferenceArray(text.c_str(), size / 4, value.kind != RegistryValue::IntArray, &parsed)) {
        return false;
      }
      *buffer = parsed;
      return true;
    }
  }
  return false;
}

struct Read {
  uint32_t type;
  uint8_t* buffer;
  uint32_t size;
  bool result;
};

[[noreturn]] void Fail(const char* what, uint32_t type, const std::string& text) {
  std::fprintf(stderr, "vsc_registry_fuzz: %s (type %u, text \"%s\")\n", what,
               static_cast<unsigned>(type), text.c_str());
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < kRecordHeaderSize) return 0;
  Env& env = TheEnv();
  const uint32_t type = data[0] % kRegistryTypeLimit;
  const uint8_t sizeChoice = data[1] & kSizeMask;
  const bool absent = (data[1] & kAbsentFlag) != 0;
  const std::string text(reinterpret_cast<const char*>(data + kRecordHeaderSize),
                         size - kRecordHeaderSize);
  const std::string value_text(text.c_str());  // the registry keeps C strings

  const RegistryValue* value = vsc::getRegistryValue(type);
  uint32_t asked = 4;
  if (value != nullptr) {
    asked = value->size;
    if (sizeChoice == kSizeShort) asked = asked > 0 ? asked - 1 : 0;
    if (sizeChoice == kSizeOneMore) asked += 4;
    if (sizeChoice == kSizeExtraWords) asked += 4u * data[2];

    refcount::reffed_ptr<vud::VudRegistryNode> vsc;
    PW_CHECK(vud::VudRegistryMgr::FindNodeByPath(vsc::kVscRegistryPath, &vsc) == vud::kErrNone);
    refcount::reffed_ptr<vud::VudRegistryNode> node = vsc;
    if (value->child != nullptr) {
      node = nullptr;
      if (vsc->FindChild(value->child, &node) == vud::kErrNone && node && absent) {
        PW_CHECK(node->Remove() == vud::kErrNone);
        node = nullptr;
      } else if (!absent && !node) {
        const std::string path = std::string(vsc::kVscRegistryPath) + "/" + value->child;
        PW_CHECK(vud::VudRegistryMgr::AddNodeWithPath(path.c_str(), &node) == vud::kErrNone);
      }
    }
    if (node) {
      if (absent) {
        (void)node->RemoveProp(value->key);
      } else {
        PW_CHECK(node->SetProp(value->key, value_text.c_str(), false) == vud::kErrNone);
      }
    }
  }

  // An exact-size buffer with a pattern the read may only replace when it
  // succeeds.
  std::vector<uint8_t> before(asked);
  for (uint32_t i = 0; i < asked; ++i) before[i] = static_cast<uint8_t>(0xA5 ^ i);
  uint8_t* buffer = static_cast<uint8_t*>(std::malloc(asked > 0 ? asked : 1));
  if (asked > 0) std::memcpy(buffer, before.data(), asked);
  Read read{type, buffer, asked, false};
  env.AsReader(
      [](void* arg) {
        Read* r = static_cast<Read*>(arg);
        r->result = vscGetRegistryValue(r->type, r->buffer, r->size);
      },
      &read);

  std::vector<uint8_t> expected(before);
  const bool expectedResult = value != nullptr && Expected(*value, value_text, !absent, &expected);
  if (read.result != expectedResult) {
    Fail(read.result ? "read succeeded on a value it cannot hold" : "read of a valid value failed",
         type, value_text);
  }
  if (asked > 0 && std::memcmp(buffer, expected.data(), asked) != 0) {
    Fail(read.result ? "read gave another value than the text's" : "failed read changed the buffer",
         type, value_text);
  }
  std::free(buffer);
  return 0;
}
