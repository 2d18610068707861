// rild_host: the RIL daemon of one SIM slot on the host. Loads a RIL module
// library (whose load registers the module), scripts the modem's answers,
// starts the binder thread pool and sends the init message of the slot.
//   rild_host --instance N --module LIB [--baseband TEXT] [--until-signal]
// It ends when its standard input closes, or with --until-signal only on a
// signal.

#include <android/binder_process.h>
#include <dlfcn.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "framework/Dispatcher.h"
#include "framework/messages.h"

namespace {

using Status = Message::Callback::Status;

template <typename R>
void Answer(std::shared_ptr<Message> m, std::shared_ptr<R> result) {
  std::static_pointer_cast<OvRilRequestMessage>(m)->sendResponse(
      m, Status::SUCCESS,
      std::make_shared<OvRilRequestMessageCallbackPayload>(RIL_E_SUCCESS, std::move(result)));
}

void ScriptModem(const std::string& baseband) {
  auto& d = Dispatcher::getInstance();
  d.setResponder(RequestRadioStateMessage::MESSAGE_NAME, [](std::shared_ptr<Message> m) {
    std::static_pointer_cast<RequestRadioStateMessage>(m)->sendResponse(
        m, Status::SUCCESS, std::make_shared<RIL_RadioState>(RADIO_STATE_ON));
  });
  d.setResponder(RilRequestGetBaseBandVersionMessage::MESSAGE_NAME,
                 [baseband](std::shared_ptr<Message> m) {
                   Answer(m, std::make_shared<ovril::interfaces::RilGetBaseBandResult_t>(
                                 ovril::interfaces::RilGetBaseBandResult_t{baseband}));
                 });
  for (const char* name :
       {RilRequestEnableModemMessage::MESSAGE_NAME, RilRequestRadioPowerMessage::MESSAGE_NAME,
        RilRequestShutDownMessage::MESSAGE_NAME}) {
    d.setResponder(name, [](std::shared_ptr<Message> m) { Answer<void>(m, nullptr); });
  }
}

}  // namespace

int main(int argc, char** argv) {
  int instance = -1;
  std::string module;
  std::string baseband = "VEK.MPSS.1.0";
  bool until_signal = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--until-signal") == 0) {
      until_signal = true;
      continue;
    }
    if (i + 1 >= argc) break;
    if (std::strcmp(argv[i], "--instance") == 0) {
      instance = std::atoi(argv[i + 1]);
    } else if (std::strcmp(argv[i], "--module") == 0) {
      module = argv[i + 1];
    } else if (std::strcmp(argv[i], "--baseband") == 0) {
      baseband = argv[i + 1];
    }
    ++i;
  }
  if (instance < 0 || instance >= OVRIL_MAX_INSTANCE_ID || module.empty()) {
    std::fprintf(stderr, "usage: rild_host --instance 0|1 --module LIB [--baseband TEXT]\n");
    return 2;
  }
  ScriptModem(baseband);
  ABinderProcess_startThreadPool();
  if (dlopen(module.c_str(), RTLD_NOW | RTLD_GLOBAL) == nullptr) {
    std::fprintf(stderr, "rild_host: cannot load %s: %s\n", module.c_str(), dlerror());
    return 1;
  }
  Dispatcher::getInstance().dispatch(
      std::make_shared<OvrilInitMessage>(static_cast<ovril_instance_id_e_type>(instance)));
  if (until_signal) {
    ABinderProcess_joinThreadPool();
    return 0;
  }
  char byte;
  while (::read(STDIN_FILENO, &byte, 1) > 0) {
  }
  // The binder and dispatcher threads are still running: no static
  // destruction under them.
  std::fflush(nullptr);
  ::_exit(0);
}
