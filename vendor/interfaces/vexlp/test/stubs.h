/*
 * Turns the five generated Bn classes into concrete objects that can receive transactions but do
 * no work. A request is unpacked by the Bn base class, which then calls the matching override
 * here; the override drops its arguments and returns the status made by one shared helper. Parsing
 * of the arguments therefore still runs, which is what raw transactions such as those of the fuzz
 * target exercise. The classes add no fields, so no call leaves anything behind for the next one.
 */
#pragma once

// Stubs of every interface of the package whose every method answers
// STATUS_UNKNOWN_TRANSACTION: what the fuzz target and the tests' services
// start from (a service overrides the methods it serves).

#include <aidl/vendor/ovt/hardware/vexlp/BnVexlp.h>
#include <aidl/vendor/ovt/hardware/vexlp/BnVexlpCallbacks.h>
#include <aidl/vendor/ovt/hardware/vexlp/BnVexlpCallbacksV2.h>
#include <aidl/vendor/ovt/hardware/vexlp/BnVexlpService.h>
#include <aidl/vendor/ovt/hardware/vexlp/BnVexlpV2.h>

namespace vexlp_test {

using namespace aidl::vendor::ovt::hardware::vexlp;  // NOLINT: the record names

// Builds a fresh status for each call, since ScopedAStatus owns its status and can be moved but
// not copied. It is inline because the header may be included by several source files of one
// program.
inline ndk::ScopedAStatus Unimplemented() {
  // The same status that an unknown transaction code gets, so from the status alone a caller
  // cannot tell a method left as a stub from one that the interface lacks.
  return ndk::ScopedAStatus::fromStatus(STATUS_UNKNOWN_TRANSACTION);
}

// The result pointers are left as they were, so a caller has to look at the status before it uses
// a session or a list. A service that serves just one of the queries overrides that method and
// inherits the rest.
class VexlpServiceStub : public BnVexlpService {
 public:
  ndk::ScopedAStatus AcquireVexlpSession(int32_t, std::shared_ptr<IVexlp>*) override {
    return Unimplemented();
  }
  ndk::ScopedAStatus AcquireVexlpSessionV2(int32_t, const std::optional<std::string>&,
                                           std::shared_ptr<IVexlpV2>*) override {
    return Unimplemented();
  }
  ndk::ScopedAStatus QueryVexlpInfo(const std::string&, std::vector<VexlpInfoV2>*) override {
    return Unimplemented();
  }
  ndk::ScopedAStatus QueryVexlpUsecaseInfo(const std::string&,
                                           std::vector<VexlpUsecaseInfoV2>*) override {
    return Unimplemented();
  }
};

// Covers the thirteen methods of the first-generation session. The override keyword makes a
// changed signature in the interface a compile error here, and a method added to the interface
// needs an override too, because the generated Bn class leaves it pure virtual and the stub could
// no longer be created.
class VexlpStub : public BnVexlp {
 public:
  ndk::ScopedAStatus LoadExtensions(const std::vector<std::string>&, std::vector<int32_t>*,
                                    VexlpError*) override {
    return Unimplemented();
  }
  ndk::ScopedAStatus UnloadExtensions(const std::vector<std::string>&, std::vector<int32_t>*,
                                      VexlpError*) override {
    return Unimplemented();
  }
  ndk::ScopedAStatus CreateSession(const VexlpCreateSessionParams&,
                                   const std::optional<VexlpCustomElements>&,
                                   VexlpError*) override {
    return Unimplemented();
  }
  ndk::ScopedAStatus DestroySession(VexlpError*) override { return Unimplemented(); }
  ndk::ScopedAStatus OpenSession(const VexlpSessionDescriptionParams&, const VexlpCustomElements&,
                                 VexlpSessionResponse*, VexlpError*) override {
    return Unimplemented();
  }
  ndk::ScopedAStatus CloseSession(VexlpError*) override { return Unimplemented(); }
  ndk::ScopedAStatus SendProcessingParameters(const VexlpSPPBuffer&,
                                              const std::optional<VexlpCustomElements>&,
                                              VexlpError*) override {
    return Unimplemented();
  }
  ndk::ScopedAStatus SendMultipleProcessingParameters(const std::vector<VexlpSPPBuffer>&,
                                                      const std::optional<VexlpCustomElements>&,
                                                      VexlpError*) override {
    return Unimplemented();
  }
  ndk::ScopedAStatus ReconfigureSession(const VexlpSessionDescriptionParams&,
                                        const std::optional<VexlpCustomElements>&,
                                        VexlpError*) override {
    return Unimplemented();
  }
  ndk::ScopedAStatus FlushSession(VexlpError*) override { return Unimplemented(); }
  ndk::ScopedAStatus DrainSession(VexlpError*) override { return Unimplemented(); }
  ndk::ScopedAStatus PreMapBuffers(const std::vector<VexlpMemBuffer>&, std::vector<int32_t>*,
                                   VexlpError*) override {
    return Unimplemented();
  }
  ndk::ScopedAStatus UnMapBuffers(const std::vector<int32_t>&, std::vector<int32_t>*,
                                  VexlpError*) override {
    return Unimplemented();
  }
};

// These methods are sent one-way, so a remote caller does not get the status back. A test service
// that forgets to override a callback therefore goes unnoticed on the calling side and has to be
// checked where the callback arrives.
class VexlpCallbacksStub : public BnVexlpCallbacks {
 public:
  ndk::ScopedAStatus OnDrainDone(VexlpError) override { return Unimplemented(); }
  ndk::ScopedAStatus OnError(VexlpError) override { return Unimplemented(); }
  ndk::ScopedAStatus OnFlushDone(VexlpError) override { return Unimplemented(); }
  ndk::ScopedAStatus OnReconfigDone(VexlpError, const VexlpSessionResponse&) override {
    return Unimplemented();
  }
  ndk::ScopedAStatus OnInputBufferDone(const std::vector<VexlpReturnedBufferInfo>&) override {
    return Unimplemented();
  }
  ndk::ScopedAStatus OnInputBuffersDone(const std::vector<VexlpReturnedBufferInfo>&) override {
    return Unimplemented();
  }
  ndk::ScopedAStatus OnOutputBufferDone(const VexlpOBDInfo&) override { return Unimplemented(); }
  ndk::ScopedAStatus OnOutputBuffersDone(const std::vector<VexlpOBDInfo>&) override {
    return Unimplemented();
  }
  ndk::ScopedAStatus OnSPPCustomResponse(const VexlpCustomElements&) override {
    return Unimplemented();
  }
};

// The second generation reuses method names of VexlpStub with other parameters and mostly without
// a VexlpError result, so here the returned status is what reports a failure.
class VexlpV2Stub : public BnVexlpV2 {
 public:
  ndk::ScopedAStatus CreateSession(const VexlpCreateSessionParamsV2&) override {
    return Unimplemented();
  }
  ndk::ScopedAStatus DestroySession() override { return Unimplemented(); }
  ndk::ScopedAStatus OpenSession(const VexlpSessionDescriptionParamsV2&,
                                 VexlpSessionResponseV2*) override {
    return Unimplemented();
  }
  ndk::ScopedAStatus CloseSession() override { return Unimplemented(); }
  ndk::ScopedAStatus SendProcessingParameters(const VexlpSPPBufferV2&,
                                              std::optional<VexlpSPPReturnedInfoV2>*) override {
    return Unimplemented();
  }
  ndk::ScopedAStatus ReconfigureSession(const VexlpSessionDescriptionParamsV2&) override {
    return Unimplemented();
  }
  ndk::ScopedAStatus FlushSession() override { return Unimplemented(); }
  ndk::ScopedAStatus DrainSession() override { return Unimplemented(); }
  ndk::ScopedAStatus PreMapBuffers(const std::vector<VexlpMemBufferV2>&) override {
    return Unimplemented();
  }
  ndk::ScopedAStatus UnMapBuffers(const std::vector<int64_t>&) override { return Unimplemented(); }
};

// One-way like VexlpCallbacksStub, with a set of methods of its own: OnSPPDone is new and
// OnReconfigDone takes a single record.
class VexlpCallbacksV2Stub : public BnVexlpCallbacksV2 {
 public:
  ndk::ScopedAStatus OnSPPDone(const VexlpSPPDoneInfoV2&) override { return Unimplemented(); }
  ndk::ScopedAStatus OnFlushDone(VexlpError) override { return Unimplemented(); }
  ndk::ScopedAStatus OnDrainDone(VexlpError) override { return Unimplemented(); }
  ndk::ScopedAStatus OnReconfigDone(const VexlpSessionResponseV2&) override {
    return Unimplemented();
  }
  ndk::ScopedAStatus OnError(VexlpError) override { return Unimplemented(); }
};

}  // namespace vexlp_test
