// A helper process for the transport tests. It registers an echo service
// under the name given as its argument, serves it on its thread pool and
// ends when its standard input closes (or, as a safety bound, after two
// minutes).
//
// "vek.test.IEcho":
//   1 (two-way)  int32, string -> int32, string, calling pid, calling uid
//   2 (one-way)  binder callback, int32 n -> calls the callback's code 1
//                (one-way) with n
//   3 (two-way)  -> a binder of a new "vek.test.ISession" object, which
//                answers code 1 with the number of sessions alive
// Its extension is a "vek.test.IExtension" binder answering code 1 with the
// string "extension".

#include <android/binder_ibinder.h>
#include <android/binder_manager.h>
#include <android/binder_process.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <string>
#include <thread>

namespace {

std::atomic<int> g_sessions{0};

bool StringAllocator(void* data, int32_t length, char** buffer) {
  if (length <= 0) return false;
  auto* s = static_cast<std::string*>(data);
  s->resize(static_cast<size_t>(length) - 1);
  *buffer = s->data();
  return true;
}

void* NoData(void*) { return nullptr; }
void NoDestroy(void*) {}

AIBinder_Class* CallbackClass() {
  static AIBinder_Class* clazz =
      AIBinder_Class_define("vek.test.ICallback", NoData, NoDestroy,
                            [](AIBinder*, transaction_code_t, const AParcel*,
                               AParcel*) -> binder_status_t { return STATUS_UNKNOWN_TRANSACTION; });
  return clazz;
}

AIBinder_Class* SessionClass() {
  static AIBinder_Class* clazz = AIBinder_Class_define(
      "vek.test.ISession",
      [](void*) -> void* {
        ++g_sessions;
        return nullptr;
      },
      [](void*) { --g_sessions; },
      [](AIBinder*, transaction_code_t code, const AParcel*, AParcel* out) -> binder_status_t {
        if (code != 1) return STATUS_UNKNOWN_TRANSACTION;
        return AParcel_writeInt32(out, g_sessions.load());
      });
  return clazz;
}

binder_status_t OnEcho(AIBinder*, transaction_code_t code, const AParcel* in, AParcel* out) {
  switch (code) {
    case 1: {
      int32_t value = 0;
      std::string text;
      binder_status_t status = AParcel_readInt32(in, &value);
      if (status == STATUS_OK) status = AParcel_readString(in, &text, StringAllocator);
      if (status != STATUS_OK) return status;
      AParcel_writeInt32(out, value);
      AParcel_writeString(out, text.c_str(), static_cast<int32_t>(text.size()));
      AParcel_writeInt32(out, AIBinder_getCallingPid());
      return AParcel_writeInt32(out, static_cast<int32_t>(AIBinder_getCallingUid()));
    }
    case 2: {
      AIBinder* callback = nullptr;
      int32_t n = 0;
      binder_status_t status = AParcel_readStrongBinder(in, &callback);
      if (status == STATUS_OK) status = AParcel_readInt32(in, &n);
      if (status == STATUS_OK && callback != nullptr &&
          AIBinder_associateClass(callback, CallbackClass())) {
        AParcel* request = nullptr;
        AParcel* reply = nullptr;
        if (AIBinder_prepareTransaction(callback, &request) == STATUS_OK) {
          AParcel_writeInt32(request, n);
          AIBinder_transact(callback, 1, &request, &reply, FLAG_ONEWAY);
        }
        AParcel_delete(reply);
      }
      AIBinder_decStrong(callback);
      return status;
    }
    case 3: {
      AIBinder* session = AIBinder_new(SessionClass(), nullptr);
      binder_status_t status = AParcel_writeStrongBinder(out, session);
      AIBinder_decStrong(session);
      return status;
    }
    default:
      return STATUS_UNKNOWN_TRANSACTION;
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <service name>\n", argv[0]);
    return 2;
  }
  ::alarm(120);
  AIBinder_Class* echo = AIBinder_Class_define("vek.test.IEcho", NoData, NoDestroy, OnEcho);
  AIBinder_Class* ext_class = AIBinder_Class_define(
      "vek.test.IExtension", NoData, NoDestroy,
      [](AIBinder*, transaction_code_t code, const AParcel*, AParcel* out) -> binder_status_t {
        if (code != 1) return STATUS_UNKNOWN_TRANSACTION;
        return AParcel_writeString(out, "extension", 9);
      });
  AIBinder* service = AIBinder_new(echo, nullptr);
  AIBinder* extension = AIBinder_new(ext_class, nullptr);
  AIBinder_setExtension(service, extension);
  ABinderProcess_setThreadPoolMaxThreadCount(4);
  if (AServiceManager_addService(service, argv[1]) != EX_NONE) return 1;
  std::thread([] {
    char byte;
    while (::read(STDIN_FILENO, &byte, 1) > 0) {
    }
    std::_Exit(0);
  }).detach();
  ABinderProcess_joinThreadPool();
}
