// A module like a running one but with its library behind the scriptable
// FakeLib, for tests that need the library to fail or answer differently.
#ifndef VOICE_VX_FAKE_MODULE_H_
#define VOICE_VX_FAKE_MODULE_H_

#include "voice/vx_frontend.h"
#include "voice/vx_harness.h"

namespace vx::testing {

class FakeModule {
 public:
  // `real` is an initialised session of the module to copy; `target` an
  // uninitialised session of the same size.
  FakeModule(Session& real, Session& target)
      : desc_(*real.As<vx::fe::Instance>()->desc), target_(&target) {
    desc_.lib = FakeLib::Install(desc_.lib);
  }
  apmi_result_t Init(uint32_t in_ports = 2, uint32_t out_ports = 3) {
    PropList props;
    apmi_event_cb_info_t cb = target_->events.CallbackRecord();
    Bytes cb_bytes(sizeof(cb));
    std::memcpy(cb_bytes.data(), &cb, sizeof(cb));
    props.Add(APMI_PROP_ID_EVENT_CALLBACK, cb_bytes)
        .Add(APMI_PROP_ID_PORT_NUMBERS, Words(in_ports, out_ports));
    return vx::fe::Init(desc_, target_->me(), props.get());
  }

 private:
  vx::fe::ModuleDesc desc_;
  Session* target_;
};

}  // namespace vx::testing

#endif  // VOICE_VX_FAKE_MODULE_H_
