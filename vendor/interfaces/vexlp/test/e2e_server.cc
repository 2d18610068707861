// The server of the cross-process test: every interface of the package
// registered under "<descriptor>/default"; every method compares what
// arrives with the values the client was to send (e2e_fixtures.h) and
// answers with the values the client expects back. Exits, once its input
// closes and every method has been called once, with the number of calls
// whose values differed.

#include <android/binder_manager.h>
#include <android/binder_process.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include <aidl/vendor/ovt/hardware/vexlp/BnVexlp.h>
#include <aidl/vendor/ovt/hardware/vexlp/BnVexlpCallbacks.h>
#include <aidl/vendor/ovt/hardware/vexlp/BnVexlpCallbacksV2.h>
#include <aidl/vendor/ovt/hardware/vexlp/BnVexlpService.h>
#include <aidl/vendor/ovt/hardware/vexlp/BnVexlpV2.h>
#include "e2e_counter.h"
#include "e2e_fixtures.h"

namespace {

using namespace e2e;  // NOLINT: the fixtures

// Seeds follow one pattern here and in the classes below: ten times the method's position in its
// class, plus the argument's position from 0, with 9 added for a return value. OnReconfigDone is
// fourth, so its arguments use 40 and 41. Inserting or moving a method shifts the seeds after it,
// and the client has to use the same ones. The class has no fields, so concurrent binder threads
// share nothing but the Counter.
class VexlpCallbacksServer : public BnVexlpCallbacks {
 public:
  ndk::ScopedAStatus OnDrainDone(VexlpError in_error) override {
    bool same = true;
    // The `same && ...` chain keeps the first mismatch: once same is false, later comparisons are
    // skipped and cannot turn it back to true. A call therefore counts as one difference however
    // many of its arguments are wrong.
    same = same && Same(in_error, Expect<VexlpError>(10));
    // The string names both interface and method, because names such as OnFlushDone and
    // OnDrainDone occur in both callback interfaces and have to be told apart. The status that
    // Call returns becomes the binder reply.
    return Counter::Get().Call("IVexlpCallbacks.OnDrainDone", same);
  }
  ndk::ScopedAStatus OnError(VexlpError in_error) override {
    bool same = true;
    same = same && Same(in_error, Expect<VexlpError>(20));
    return Counter::Get().Call("IVexlpCallbacks.OnError", same);
  }
  ndk::ScopedAStatus OnFlushDone(VexlpError in_error) override {
    bool same = true;
    same = same && Same(in_error, Expect<VexlpError>(30));
    return Counter::Get().Call("IVexlpCallbacks.OnFlushDone", same);
  }
  // Two arguments, two seeds: 40 for the error and 41 for the response. Distinct seeds let the
  // comparison tie each value to its own position.
  ndk::ScopedAStatus OnReconfigDone(VexlpError in_error,
                                    const VexlpSessionResponse& in_response) override {
    bool same = true;
    same = same && Same(in_error, Expect<VexlpError>(40));
    same = same && Same(in_response, Expect<VexlpSessionResponse>(41));
    return Counter::Get().Call("IVexlpCallbacks.OnReconfigDone", same);
  }
  // Has the same signature as OnInputBuffersDone, so the types alone would not reveal a call
  // dispatched to the wrong one of the two. The seeds, 50 here and 60 there, and the reported name
  // tell them apart.
  ndk::ScopedAStatus OnInputBufferDone(
      const std::vector<VexlpReturnedBufferInfo>& in_buffers) override {
    bool same = true;
    same = same && Same(in_buffers, Expect<std::vector<VexlpReturnedBufferInfo>>(50));
    return Counter::Get().Call("IVexlpCallbacks.OnInputBufferDone", same);
  }
  ndk::ScopedAStatus OnInputBuffersDone(
      const std::vector<VexlpReturnedBufferInfo>& in_buffers) override {
    bool same = true;
    same = same && Same(in_buffers, Expect<std::vector<VexlpReturnedBufferInfo>>(60));
    return Counter::Get().Call("IVexlpCallbacks.OnInputBuffersDone", same);
  }
  ndk::ScopedAStatus OnOutputBufferDone(const VexlpOBDInfo& in_info) override {
    bool same = true;
    same = same && Same(in_info, Expect<VexlpOBDInfo>(70));
    return Counter::Get().Call("IVexlpCallbacks.OnOutputBufferDone", same);
  }
  // Takes a list where OnOutputBufferDone takes a single VexlpOBDInfo, so the expected value is
  // built as a vector of that type from seed 80.
  ndk::ScopedAStatus OnOutputBuffersDone(const std::vector<VexlpOBDInfo>& in_infos) override {
    bool same = true;
    same = same && Same(in_infos, Expect<std::vector<VexlpOBDInfo>>(80));
    return Counter::Get().Call("IVexlpCallbacks.OnOutputBuffersDone", same);
  }
  ndk::ScopedAStatus OnSPPCustomResponse(const VexlpCustomElements& in_elements) override {
    bool same = true;
    same = same && Same(in_elements, Expect<VexlpCustomElements>(90));
    return Counter::Get().Call("IVexlpCallbacks.OnSPPCustomResponse", same);
  }
};

// Method order differs from the first callback interface, and so do the seeds: OnFlushDone is
// third there with 30 but second here with 20. Copying a body from one class to the other without
// renumbering would compare against the wrong value.
class VexlpCallbacksV2Server : public BnVexlpCallbacksV2 {
 public:
  ndk::ScopedAStatus OnSPPDone(const VexlpSPPDoneInfoV2& in_info) override {
    bool same = true;
    same = same && Same(in_info, Expect<VexlpSPPDoneInfoV2>(10));
    return Counter::Get().Call("IVexlpCallbacksV2.OnSPPDone", same);
  }
  ndk::ScopedAStatus OnFlushDone(VexlpError in_error) override {
    bool same = true;
    same = same && Same(in_error, Expect<VexlpError>(20));
    return Counter::Get().Call("IVexlpCallbacksV2.OnFlushDone", same);
  }
  ndk::ScopedAStatus OnDrainDone(VexlpError in_error) override {
    bool same = true;
    same = same && Same(in_error, Expect<VexlpError>(30));
    return Counter::Get().Call("IVexlpCallbacksV2.OnDrainDone", same);
  }
  // Unlike the first version, no separate VexlpError comes with the response, so 40 is the only
  // seed used and 41 has no counterpart here.
  ndk::ScopedAStatus OnReconfigDone(const VexlpSessionResponseV2& in_response) override {
    bool same = true;
    same = same && Same(in_response, Expect<VexlpSessionResponseV2>(40));
    return Counter::Get().Call("IVexlpCallbacksV2.OnReconfigDone", same);
  }
  ndk::ScopedAStatus OnError(VexlpError in_error) override {
    bool same = true;
    same = same && Same(in_error, Expect<VexlpError>(50));
    return Counter::Get().Call("IVexlpCallbacksV2.OnError", same);
  }
};

// Methods here also answer: Fill writes the out parameters and the VexlpError return value from
// seeds, for the client to compare on its side. Fill runs whether or not the arguments matched, so
// a fault in the request does not hide the state of the reply.
class VexlpServer : public BnVexlp {
 public:
  ndk::ScopedAStatus LoadExtensions(const std::vector<std::string>& in_names,
                                    std::vector<int32_t>* out_ids,
                                    VexlpError* _aidl_return) override {
    bool same = true;
    same = same && Same(in_names, Expect<std::vector<std::string>>(10));
    // For an out vector, AIDL sends only the caller's length, not its elements, and the server
    // side receives a vector already sized to it. The client is to pass two elements; the size has
    // to be checked before Fill writes to the vector.
    same = same && out_ids->size() == 2;
    // The out parameter is the second argument of the first method, hence 10 + 1 = 11; the return
    // value takes 10 + 9 = 19.
    Fill(out_ids, 11);
    Fill(_aidl_return, 19);
    return Counter::Get().Call("IVexlp.LoadExtensions", same);
  }
  ndk::ScopedAStatus UnloadExtensions(const std::vector<std::string>& in_names,
                                      std::vector<int32_t>* out_ids,
                                      VexlpError* _aidl_return) override {
    bool same = true;
    same = same && Same(in_names, Expect<std::vector<std::string>>(20));
    same = same && out_ids->size() == 2;
    Fill(out_ids, 21);
    Fill(_aidl_return, 29);
    return Counter::Get().Call("IVexlp.UnloadExtensions", same);
  }
  ndk::ScopedAStatus CreateSession(const VexlpCreateSessionParams& in_params,
                                   const std::optional<VexlpCustomElements>& in_elements,
                                   VexlpError* _aidl_return) override {
    bool same = true;
    same = same && Same(in_params, Expect<VexlpCreateSessionParams>(30));
    // The argument is nullable in the interface, so the expected value is built as an optional
    // too, not as a plain VexlpCustomElements.
    same = same && Same(in_elements, Expect<std::optional<VexlpCustomElements>>(31));
    Fill(_aidl_return, 39);
    return Counter::Get().Call("IVexlp.CreateSession", same);
  }
  // With no arguments to compare, same stays true. What is exercised is that the call arrives at
  // this method and that the return value, seed 49, travels back.
  ndk::ScopedAStatus DestroySession(VexlpError* _aidl_return) override {
    bool same = true;
    Fill(_aidl_return, 49);
    return Counter::Get().Call("IVexlp.DestroySession", same);
  }
  // Fifth method, with every kind of value: inputs 50 and 51, the out parameter 52 and the return
  // value 59. The response is a parcelable and not a vector, so there is no caller-supplied length
  // to check.
  ndk::ScopedAStatus OpenSession(const VexlpSessionDescriptionParams& in_params,
                                 const VexlpCustomElements& in_elements,
                                 VexlpSessionResponse* out_response,
                                 VexlpError* _aidl_return) override {
    bool same = true;
    same = same && Same(in_params, Expect<VexlpSessionDescriptionParams>(50));
    same = same && Same(in_elements, Expect<VexlpCustomElements>(51));
    Fill(out_response, 52);
    Fill(_aidl_return, 59);
    return Counter::Get().Call("IVexlp.OpenSession", same);
  }
  ndk::ScopedAStatus CloseSession(VexlpError* _aidl_return) override {
    bool same = true;
    Fill(_aidl_return, 69);
    return Counter::Get().Call("IVexlp.CloseSession", same);
  }
  ndk::ScopedAStatus SendProcessingParameters(const VexlpSPPBuffer& in_buffer,
                                              const std::optional<VexlpCustomElements>& in_elements,
                                              VexlpError* _aidl_return) override {
    bool same = true;
    same = same && Same(in_buffer, Expect<VexlpSPPBuffer>(70));
    same = same && Same(in_elements, Expect<std::optional<VexlpCustomElements>>(71));
    Fill(_aidl_return, 79);
    return Counter::Get().Call("IVexlp.SendProcessingParameters", same);
  }
  // Differs from SendProcessingParameters in taking a vector of buffers; the optional elements
  // stay a single value for the whole call.
  ndk::ScopedAStatus SendMultipleProcessingParameters(
      const std::vector<VexlpSPPBuffer>& in_buffers,
      const std::optional<VexlpCustomElements>& in_elements, VexlpError* _aidl_return) override {
    bool same = true;
    same = same && Same(in_buffers, Expect<std::vector<VexlpSPPBuffer>>(80));
    same = same && Same(in_elements, Expect<std::optional<VexlpCustomElements>>(81));
    Fill(_aidl_return, 89);
    return Counter::Get().Call("IVexlp.SendMultipleProcessingParameters", same);
  }
  ndk::ScopedAStatus ReconfigureSession(const VexlpSessionDescriptionParams& in_params,
                                        const std::optional<VexlpCustomElements>& in_elements,
                                        VexlpError* _aidl_return) override {
    bool same = true;
    same = same && Same(in_params, Expect<VexlpSessionDescriptionParams>(90));
    same = same && Same(in_elements, Expect<std::optional<VexlpCustomElements>>(91));
    Fill(_aidl_return, 99);
    return Counter::Get().Call("IVexlp.ReconfigureSession", same);
  }
  // Tenth method, so the pattern passes 100: 10 * 10 + 9 = 109. The seeds 100 to 108 stay unused
  // because there are no arguments.
  ndk::ScopedAStatus FlushSession(VexlpError* _aidl_return) override {
    bool same = true;
    Fill(_aidl_return, 109);
    return Counter::Get().Call("IVexlp.FlushSession", same);
  }
  ndk::ScopedAStatus DrainSession(VexlpError* _aidl_return) override {
    bool same = true;
    Fill(_aidl_return, 119);
    return Counter::Get().Call("IVexlp.DrainSession", same);
  }
  ndk::ScopedAStatus PreMapBuffers(const std::vector<VexlpMemBuffer>& in_buffers,
                                   std::vector<int32_t>* out_ids,
                                   VexlpError* _aidl_return) override {
    bool same = true;
    same = same && Same(in_buffers, Expect<std::vector<VexlpMemBuffer>>(120));
    same = same && out_ids->size() == 2;
    Fill(out_ids, 121);
    Fill(_aidl_return, 129);
    return Counter::Get().Call("IVexlp.PreMapBuffers", same);
  }
  // Here the in and out vectors have the same element type, so swapping them would still compile.
  // Separate seeds, 130 for the ids and 131 for the results, make such a mix-up show in the
  // comparison.
  ndk::ScopedAStatus UnMapBuffers(const std::vector<int32_t>& in_ids,
                                  std::vector<int32_t>* out_results,
                                  VexlpError* _aidl_return) override {
    bool same = true;
    same = same && Same(in_ids, Expect<std::vector<int32_t>>(130));
    same = same && out_results->size() == 2;
    Fill(out_results, 131);
    Fill(_aidl_return, 139);
    return Counter::Get().Call("IVexlp.UnMapBuffers", same);
  }
};

// Most methods of this interface return nothing besides the binder status, so there is no
// VexlpError to fill. Seeds still count every method: DestroySession is second and uses none, yet
// OpenSession, the third, starts at 30.
class VexlpV2Server : public BnVexlpV2 {
 public:
  ndk::ScopedAStatus CreateSession(const VexlpCreateSessionParamsV2& in_params) override {
    bool same = true;
    same = same && Same(in_params, Expect<VexlpCreateSessionParamsV2>(10));
    return Counter::Get().Call("IVexlpV2.CreateSession", same);
  }
  ndk::ScopedAStatus DestroySession() override {
    bool same = true;
    return Counter::Get().Call("IVexlpV2.DestroySession", same);
  }
  // The response is the AIDL return value here, not an out parameter as in IVexlp, so it takes the
  // return seed 39 instead of an argument seed.
  ndk::ScopedAStatus OpenSession(const VexlpSessionDescriptionParamsV2& in_params,
                                 VexlpSessionResponseV2* _aidl_return) override {
    bool same = true;
    same = same && Same(in_params, Expect<VexlpSessionDescriptionParamsV2>(30));
    Fill(_aidl_return, 39);
    return Counter::Get().Call("IVexlpV2.OpenSession", same);
  }
  ndk::ScopedAStatus CloseSession() override {
    bool same = true;
    return Counter::Get().Call("IVexlpV2.CloseSession", same);
  }
  // The return type is nullable, so Fill receives a pointer to an optional and is chosen by that
  // type.
  ndk::ScopedAStatus SendProcessingParameters(
      const VexlpSPPBufferV2& in_buffer,
      std::optional<VexlpSPPReturnedInfoV2>* _aidl_return) override {
    bool same = true;
    same = same && Same(in_buffer, Expect<VexlpSPPBufferV2>(50));
    Fill(_aidl_return, 59);
    return Counter::Get().Call("IVexlpV2.SendProcessingParameters", same);
  }
  ndk::ScopedAStatus ReconfigureSession(const VexlpSessionDescriptionParamsV2& in_params) override {
    bool same = true;
    same = same && Same(in_params, Expect<VexlpSessionDescriptionParamsV2>(60));
    return Counter::Get().Call("IVexlpV2.ReconfigureSession", same);
  }
  ndk::ScopedAStatus FlushSession() override {
    bool same = true;
    return Counter::Get().Call("IVexlpV2.FlushSession", same);
  }
  ndk::ScopedAStatus DrainSession() override {
    bool same = true;
    return Counter::Get().Call("IVexlpV2.DrainSession", same);
  }
  ndk::ScopedAStatus PreMapBuffers(const std::vector<VexlpMemBufferV2>& in_buffers) override {
    bool same = true;
    same = same && Same(in_buffers, Expect<std::vector<VexlpMemBufferV2>>(90));
    return Counter::Get().Call("IVexlpV2.PreMapBuffers", same);
  }
  // Tokens are 64-bit here while IVexlp uses 32-bit ids, so the expected vector has to be built
  // with int64_t elements to match the argument type.
  ndk::ScopedAStatus UnMapBuffers(const std::vector<int64_t>& in_tokens) override {
    bool same = true;
    same = same && Same(in_tokens, Expect<std::vector<int64_t>>(100));
    return Counter::Get().Call("IVexlpV2.UnMapBuffers", same);
  }
};

// The two Acquire methods return interfaces, so their replies carry binders and not plain data.
// This object holds no link to the session servers that main creates; those are registered and
// reached under their own names.
class VexlpServiceServer : public BnVexlpService {
 public:
  ndk::ScopedAStatus AcquireVexlpSession(int32_t in_sessionType,
                                         std::shared_ptr<IVexlp>* _aidl_return) override {
    bool same = true;
    same = same && Same(in_sessionType, Expect<int32_t>(10));
    Fill(_aidl_return, 19);
    return Counter::Get().Call("IVexlpService.AcquireVexlpSession", same);
  }
  ndk::ScopedAStatus AcquireVexlpSessionV2(int32_t in_sessionType,
                                           const std::optional<std::string>& in_usecase,
                                           std::shared_ptr<IVexlpV2>* _aidl_return) override {
    bool same = true;
    same = same && Same(in_sessionType, Expect<int32_t>(20));
    same = same && Same(in_usecase, Expect<std::optional<std::string>>(21));
    Fill(_aidl_return, 29);
    return Counter::Get().Call("IVexlpService.AcquireVexlpSessionV2", same);
  }
  // The list comes back through an out parameter and the method has no return value, so only seeds
  // 30 and 31 are used and there is no 39.
  ndk::ScopedAStatus QueryVexlpInfo(const std::string& in_name,
                                    std::vector<VexlpInfoV2>* out_infos) override {
    bool same = true;
    same = same && Same(in_name, Expect<std::string>(30));
    same = same && out_infos->size() == 2;
    Fill(out_infos, 31);
    return Counter::Get().Call("IVexlpService.QueryVexlpInfo", same);
  }
  ndk::ScopedAStatus QueryVexlpUsecaseInfo(const std::string& in_name,
                                           std::vector<VexlpUsecaseInfoV2>* out_usecases) override {
    bool same = true;
    same = same && Same(in_name, Expect<std::string>(40));
    same = same && out_usecases->size() == 2;
    Fill(out_usecases, 41);
    return Counter::Get().Call("IVexlpService.QueryVexlpUsecaseInfo", same);
  }
};

// Sum over the five classes: 9 + 5 + 13 + 10 + 4 = 41. Adding or removing a method means changing
// this number too, since the exit waits for that many methods; if it is too high, the wait lasts
// until the alarm.
constexpr int kMethods = 41;

}  // namespace

// The alarm bounds the whole run: SIGALRM, not handled here, ends the process after 120 seconds,
// whether it is blocked reading its input or waiting for a method that is never called.
int main() {
  ::alarm(120);
  // Set before the first service is registered, so the target is in place before a client can find
  // a service and call it. This is the Counter's method, not the Expect template that builds
  // fixture values.
  Counter::Get().Expect(kMethods);
  // The local shared pointer keeps the server object alive until the process exits; the other four
  // are held in the same way.
  auto vexlpcallbacks = ndk::SharedRefBase::make<VexlpCallbacksServer>();
  if (AServiceManager_addService(vexlpcallbacks->asBinder().get(),
                                 (std::string(IVexlpCallbacks::descriptor) + "/default").c_str()) !=
      EX_NONE) {
    // A failed registration exits with 100, which stands apart from a difference count: with each
    // method called once, that count is at most 41.
    return 100;
  }
  auto vexlpcallbacksv2 = ndk::SharedRefBase::make<VexlpCallbacksV2Server>();
  if (AServiceManager_addService(
          vexlpcallbacksv2->asBinder().get(),
          (std::string(IVexlpCallbacksV2::descriptor) + "/default").c_str()) != EX_NONE) {
    return 100;
  }
  auto vexlp = ndk::SharedRefBase::make<VexlpServer>();
  if (AServiceManager_addService(vexlp->asBinder().get(),
                                 (std::string(IVexlp::descriptor) + "/default").c_str()) !=
      EX_NONE) {
    return 100;
  }
  auto vexlpv2 = ndk::SharedRefBase::make<VexlpV2Server>();
  if (AServiceManager_addService(vexlpv2->asBinder().get(),
                                 (std::string(IVexlpV2::descriptor) + "/default").c_str()) !=
      EX_NONE) {
    return 100;
  }
  auto vexlpservice = ndk::SharedRefBase::make<VexlpServiceServer>();
  if (AServiceManager_addService(vexlpservice->asBinder().get(),
                                 (std::string(IVexlpService::descriptor) + "/default").c_str()) !=
      EX_NONE) {
    return 100;
  }
  // Started after all five registrations. The pool runs the methods on its own threads, which
  // leaves the main thread free to block on standard input below.
  ABinderProcess_startThreadPool();
  char byte;
  // The bytes are discarded; only the end matters. read returns 0 when the other end closes and -1
  // on an error, and both leave the loop.
  while (::read(STDIN_FILENO, &byte, 1) > 0) {
  }
  // _Exit ends the process without running static destructors or exit handlers, which matters
  // because the binder threads are still running and may be using the Counter. It does not flush
  // stdio buffers either.
  std::_Exit(Counter::Get().WaitAll());
}
