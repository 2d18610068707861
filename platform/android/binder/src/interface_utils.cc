// The binder class hooks of interfaces built on ndk::ICInterface.

#include <android/binder_interface_utils.h>

namespace ndk {
namespace {

// User data of a binder of an interface class: a shared reference to its
// object for as long as the binder exists.
struct ICInterfaceData {
  std::shared_ptr<ICInterface> object;
};

void* OnCreate(void* args) {
  auto* object = static_cast<ICInterface*>(args);
  return new ICInterfaceData{object->ref<ICInterface>()};
}

void OnDestroy(void* user_data) { delete static_cast<ICInterfaceData*>(user_data); }

binder_status_t OnDump(AIBinder* binder, int fd, const char** args, uint32_t numArgs) {
  std::shared_ptr<ICInterface> object = ICInterface::asInterface(binder);
  if (object == nullptr) return STATUS_DEAD_OBJECT;
  return object->dump(fd, args, numArgs);
}

binder_status_t OnShellCommand(AIBinder* binder, int in, int out, int err, const char** argv,
                               uint32_t argc) {
  std::shared_ptr<ICInterface> object = ICInterface::asInterface(binder);
  if (object == nullptr) return STATUS_DEAD_OBJECT;
  return object->handleShellCommand(in, out, err, argv, argc);
}

}  // namespace

binder_status_t ICInterface::dump(int, const char**, uint32_t) { return STATUS_OK; }

binder_status_t ICInterface::handleShellCommand(int, int, int, const char**, uint32_t) {
  return STATUS_OK;
}

AIBinder_Class* ICInterface::defineClass(const char* interfaceDescriptor,
                                         AIBinder_Class_onTransact onTransact,
                                         const char** functionNames, size_t functionCount) {
  AIBinder_Class* clazz =
      AIBinder_Class_define(interfaceDescriptor, OnCreate, OnDestroy, onTransact);
  if (clazz == nullptr) return nullptr;
  AIBinder_Class_setOnDump(clazz, OnDump);
  AIBinder_Class_setHandleShellCommand(clazz, OnShellCommand);
  AIBinder_Class_setTransactionCodeToFunctionNameMap(clazz, functionNames, functionCount);
  return clazz;
}

std::shared_ptr<ICInterface> ICInterface::asInterface(AIBinder* binder) {
  if (binder == nullptr || AIBinder_isRemote(binder)) return nullptr;
  auto* data = static_cast<ICInterfaceData*>(AIBinder_getUserData(binder));
  return data == nullptr ? nullptr : data->object;
}

}  // namespace ndk
