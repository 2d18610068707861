// ntn_satellite_service: a stand-in of the satellite service for the
// simulated watch and the SDK's tests.
//
// Registers "vendor.ovt.data.ntn.IOvmsSatelliteService/default", decodes each
// request blob as a ReqMsg, keeps its bytes in
// "/data/vendor/ntn_service/request_<n>.bin" (under the path root, n from 1)
// and prints "request <n> <member> <transaction id>". The answers are
// scripted: when "/data/vendor/ntn_service/answers/<member>.bin" exists (for
// example "register_msg.bin"), its bytes (one encoded RespMsg) go back to
// the registered callback. A blob that does not decode is kept and printed
// as "request <n> invalid". Prints "ready" once registered; ends when its
// standard input closes, or with --until-signal (the simulated watch) when
// it is stopped.

#include <aidl/vendor/ovt/data/ntn/BnOvmsSatelliteService.h>
#include <android/binder_manager.h>
#include <android/binder_process.h>
#include <unistd.h>

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <vector>

#include "ntn_satellite_sdk.pb.h"
#include "pathroot/pathroot.h"

namespace {

using aidl::vendor::ovt::data::ntn::BnOvmsSatelliteService;
using aidl::vendor::ovt::data::ntn::IOvmsSatelliteServiceCallback;
namespace proto = NtnSatelliteSdkProto;

constexpr char kInstance[] = "vendor.ovt.data.ntn.IOvmsSatelliteService/default";
constexpr char kRequestFolder[] = "/data/vendor/ntn_service";
constexpr char kAnswerFolder[] = "/data/vendor/ntn_service/answers";

// The member name of a request and its transaction id (0 for none).
std::string Describe(const proto::ReqMsg& request, uint64_t* tid) {
  *tid = 0;
  // The returned text serves twice: it is printed, and it is the stem of the answer file that
  // sendBlob opens, so a changed string also changes which script answers. Cases that leave the id
  // alone return with the 0 set above.
  switch (request.msg_type_case()) {
    case proto::ReqMsg::kRegisterMsg:
      *tid = request.register_msg().transaction_id();
      return "register_msg";
    case proto::ReqMsg::kIsSupportedMsg:
      return "is_supported_msg";
    case proto::ReqMsg::kSetUpMessagingMsg:
      *tid = request.set_up_messaging_msg().transaction_id();
      return "set_up_messaging_msg";
    case proto::ReqMsg::kRequestCapabilitiesMsg:
      return "request_capabilities_msg";
    case proto::ReqMsg::kNotifyPointingMsg:
      *tid = request.notify_pointing_msg().transaction_id();
      return "notify_pointing_msg";
    case proto::ReqMsg::kNotifySignalStrengthMsg:
      *tid = request.notify_signal_strength_msg().transaction_id();
      return "notify_signal_strength_msg";
    case proto::ReqMsg::kRequestStateMsg:
      return "request_state_msg";
    case proto::ReqMsg::kRequestSignalStrengthMsg:
      return "request_signal_strength_msg";
    case proto::ReqMsg::kSendMessageMsg:
      *tid = request.send_message_msg().transaction_id();
      return "send_message_msg";
    case proto::ReqMsg::kPositionFixMsg:
      *tid = request.position_fix_msg().transaction_id();
      return "position_fix_msg";
    case proto::ReqMsg::kDeregisterMsg:
      *tid = request.deregister_msg().transaction_id();
      return "deregister_msg";
    case proto::ReqMsg::kEnableCellularScanMsg:
      *tid = request.enable_cellular_scan_msg().transaction_id();
      return "enable_cellular_scan_msg";
    case proto::ReqMsg::kUpdateSystemSelectionSpecifiersMsg:
      *tid = request.update_system_selection_specifiers_msg().transaction_id();
      return "update_system_selection_specifiers_msg";
    case proto::ReqMsg::kAbortMessageMsg:
      *tid = request.abort_message_msg().transaction_id();
      return "abort_message_msg";
    case proto::ReqMsg::kRegisterServiceStatusMsg:
      *tid = request.register_service_status_msg().transaction_id();
      return "register_service_status_msg";
    case proto::ReqMsg::kGnssPositionFixResponse:
      return "gnss_position_fix_response";
    case proto::ReqMsg::kSuspendRequestMsg:
      *tid = request.suspend_request_msg().transaction_id();
      return "suspend_request_msg";
    case proto::ReqMsg::kResumeRequestMsg:
      *tid = request.resume_request_msg().transaction_id();
      return "resume_request_msg";
    // There is no default label, so the compiler can point out a member added to the message
    // later. A blob that decodes with no known member ends here as "none" with id 0, and its
    // script would be "none.bin".
    case proto::ReqMsg::MSG_TYPE_NOT_SET:
      break;
  }
  return "none";
}

class SatelliteService : public BnOvmsSatelliteService {
 public:
  // A new callback replaces the former one, and a null one clears it; after that requests are
  // still kept and printed but get no answer.
  ndk::ScopedAStatus registerCallback(
      const std::shared_ptr<IOvmsSatelliteServiceCallback>& callback) override {
    std::lock_guard lock(mutex_);
    callback_ = callback;
    std::printf("callback %s\n", callback != nullptr ? "registered" : "cleared");
    std::fflush(stdout);
    return ndk::ScopedAStatus::ok();
  }

  // The lock is held from numbering to answering, so requests that arrive on several binder
  // threads are counted, stored, printed and answered one after the other.
  ndk::ScopedAStatus sendBlob(const std::vector<uint8_t>& blob) override {
    std::lock_guard lock(mutex_);
    // The number is used up even when the blob turns out invalid, so the file numbers and the
    // printed numbers stay in step.
    int n = ++requests_;
    std::string path = std::string(kRequestFolder) + "/request_" + std::to_string(n) + ".bin";
    vek::pathroot::MakeParentDirs(path);
    // The raw bytes are stored before decoding, which is what keeps an undecodable blob. If the
    // file cannot be opened the request is still printed and answered.
    if (std::FILE* file = vek::pathroot::FOpen(path.c_str(), "wb")) {
      std::fwrite(blob.data(), 1, blob.size(), file);
      std::fclose(file);
    }
    proto::ReqMsg request;
    if (!request.ParseFromArray(blob.data(), static_cast<int>(blob.size()))) {
      std::printf("request %d invalid\n", n);
      std::fflush(stdout);
      return ndk::ScopedAStatus::ok();
    }
    uint64_t tid = 0;
    std::string member = Describe(request, &tid);
    std::printf("request %d %s %" PRIu64 "\n", n, member.c_str(), tid);
    std::fflush(stdout);
    std::string answer_path = std::string(kAnswerFolder) + "/" + member + ".bin";
    // The script is opened anew for each request, so a test can add, replace or remove answers
    // while the service runs.
    std::ifstream answer(vek::pathroot::Resolve(answer_path), std::ios::binary);
    if (answer && callback_ != nullptr) {
      // The extra parentheses keep this from being read as a function declaration. Stream buffer
      // iterators skip no white space, so binary bytes such as 0x20 and 0x0A arrive unchanged.
      std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(answer)),
                                 std::istreambuf_iterator<char>());
      // The scripted bytes go out as stored, without the request's id filled in. A scripted
      // transaction status must therefore already carry the id the client is waiting for, or the
      // SDK drops it.
      std::printf("answer %d %s\n", n, member.c_str());
      std::fflush(stdout);
      (void)callback_->sendBlob(bytes);
    }
    return ndk::ScopedAStatus::ok();
  }

 private:
  // Guards the callback and the counter, and keeps the printed lines of one request together.
  std::mutex mutex_;
  std::shared_ptr<IOvmsSatelliteServiceCallback> callback_;
  int requests_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
  bool until_signal = argc == 2 && std::strcmp(argv[1], "--until-signal") == 0;
  if (argc > 1 && !until_signal) {
    std::fprintf(stderr, "usage: %s [--until-signal]\n", argv[0]);
    return 2;
  }
  // The pool starts before the name is registered, so a client that finds the service at once also
  // finds a thread to serve it. The main thread does not join the pool; it just waits below.
  ABinderProcess_startThreadPool();
  // Binder objects need SharedRefBase::make for their reference counting. This local pointer keeps
  // the service alive until main returns.
  auto service = ndk::SharedRefBase::make<SatelliteService>();
  if (AServiceManager_addService(service->asBinder().get(), kInstance) != EX_NONE) {
    std::fprintf(stderr, "cannot register %s\n", kInstance);
    return 1;
  }
  std::printf("ready\n");
  // Standard output is fully buffered when it is a pipe, so without the flush a test waiting for
  // this line would hang.
  std::fflush(stdout);
  if (until_signal) {
    // pause() returns after a handled signal, hence the loop; a signal with the default action
    // ends the process.
    for (;;) pause();
  }
  char buffer[256];
  // What is read is ignored. End of file gives 0 and an error gives -1, and both end the service.
  while (read(STDIN_FILENO, buffer, sizeof(buffer)) > 0) {
  }
  return 0;
}
