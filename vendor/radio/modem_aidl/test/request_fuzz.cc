// Incoming IRadioModem transactions into the module's interface object: the
// first byte picks the method (codes 1 to 18, then the version and hash
// codes), the rest are its arguments as they follow the interface token.
// The modem answers every request (scripted); nothing is written outside a
// temporary path root that the target removes at exit. Seeds:
// modem_aidl_request_fuzz_seeds (test/request_corpus).

#include <android/binder_ibinder.h>
#include <android/binder_parcel.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "framework/Dispatcher.h"
#include "framework/messages.h"
#include "modem_aidl_service.h"
#include "pathroot/pathroot.h"

namespace {

using Impl = ovt::aidl::android::hardware::radio::modem::IRadioModemImpl;

// Target calls this before std::atexit, so the string is built first and, as exit work runs in
// reverse order, is still alive when the handler removes the directory.
std::string& Root() {
  static std::string root;
  return root;
}

std::shared_ptr<Impl> Target() {
  // The process id keeps fuzzer processes running side by side from sharing, and deleting, one
  // directory.
  Root() = (std::filesystem::temp_directory_path() /
            ("modem_request_fuzz_" + std::to_string(::getpid())))
               .string();
  std::filesystem::create_directories(Root());
  vek::pathroot::SetRoot(Root());
  std::atexit([] { std::filesystem::remove_all(Root()); });
  // Both casts are unchecked: a name added to the list below must belong to a type derived from
  // OvRilRequestMessage, or get its own branch as the radio state request does with its
  // RIL_RadioState payload.
  auto answer = [](std::shared_ptr<Message> m) {
    if (m->get_message_name() == RequestRadioStateMessage::MESSAGE_NAME) {
      std::static_pointer_cast<RequestRadioStateMessage>(m)->sendResponse(
          m, Message::Callback::Status::SUCCESS, std::make_shared<RIL_RadioState>(RADIO_STATE_ON));
      return;
    }
    std::static_pointer_cast<OvRilRequestMessage>(m)->sendResponse(
        m, Message::Callback::Status::SUCCESS,
        std::make_shared<OvRilRequestMessageCallbackPayload>(RIL_E_GENERIC_FAILURE, nullptr));
  };
  for (const char* name :
       {RequestRadioStateMessage::MESSAGE_NAME, RilRequestEnableModemMessage::MESSAGE_NAME,
        RilRequestGetBaseBandVersionMessage::MESSAGE_NAME,
        RilRequestGetDeviceIdentityMessage::MESSAGE_NAME,
        RilRequestGetModemActivityMessage::MESSAGE_NAME,
        RilRequestGetModemStackStatusMessage::MESSAGE_NAME,
        RilRequestGetRadioCapMessage::MESSAGE_NAME, RilRequestShutDownMessage::MESSAGE_NAME,
        RilRequestSetRadioCapMessage::MESSAGE_NAME, RilRequestRadioPowerMessage::MESSAGE_NAME,
        RilRequestGetImeiMessage::MESSAGE_NAME}) {
    Dispatcher::getInstance().setResponder(name, answer);
  }
  return ndk::SharedRefBase::make<Impl>(OVRIL_DEFAULT_INSTANCE_ID);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  static std::shared_ptr<Impl> service = Target();
  ndk::SpAIBinder binder = service->asBinder();
  // Bytes wrap at 20: 25 gives selector 5 and so code 6, while 38 gives 18, the first of the two
  // large codes.
  uint32_t selector = data[0] % 20u;
  transaction_code_t code =
      selector < 18 ? FIRST_CALL_TRANSACTION + selector : (selector == 18 ? 16777214u : 16777215u);
  AParcel* in = nullptr;
  if (AIBinder_prepareTransaction(binder.get(), &in) != STATUS_OK) return 0;
  // The payload starts at an odd offset, hence memcpy. A short tail is padded with zero bytes: for
  // size 7, bytes 1 to 4 fill one word and bytes 5 and 6 half of the next.
  for (size_t i = 1; i < size; i += 4) {
    int32_t word = 0;
    std::memcpy(&word, data + i, size - i < 4 ? size - i : 4);
    AParcel_writeInt32(in, word);
  }
  AParcel* out = nullptr;
  // The status is ignored because refused arguments are an ordinary outcome here. The call takes
  // ownership of the input parcel, so just the reply is deleted.
  AIBinder_transact(binder.get(), code, &in, &out, 0);
  AParcel_delete(out);
  // Lets queued messages finish, so that work started by one input does not run into the next.
  Dispatcher::getInstance().waitUntilIdle();
  return 0;
}
