#define PW_LOG_MODULE_NAME "ADSP"

#include "vek/hardware/adsp/rpc_services.h"

#include "pw_log/log.h"

namespace vek::hardware::adsp {
namespace {

using pw::rpc::NanopbUnaryMethod;
using pw::rpc::internal::Hash;

#define VEK_ADSP_METHOD(Service, Name, Request, Response)                                         \
  NanopbUnaryMethod<Service, Request, Response, &Service::Name, &Request##_msg, &Response##_msg>( \
      Hash(#Name))

constexpr pw::rpc::Method kSystemMethods[] = {
    VEK_ADSP_METHOD(SystemService, Echo, adsp_System_EchoRequest, adsp_Empty),
    VEK_ADSP_METHOD(SystemService, LinkTest, adsp_System_LinkTestRequest,
                    adsp_System_LinkTestResponse),
    VEK_ADSP_METHOD(SystemService, AdspCrash, adsp_Empty, adsp_Empty),
    VEK_ADSP_METHOD(SystemService, AdspStats, adsp_Empty, adsp_Empty),
    VEK_ADSP_METHOD(SystemService, LinkStats, adsp_Empty, adsp_Empty),
};

constexpr pw::rpc::Method kAudioMethods[] = {
    VEK_ADSP_METHOD(AudioService, StartAudio, adsp_Empty, adsp_Empty),
    VEK_ADSP_METHOD(AudioService, StopAudio, adsp_Empty, adsp_Empty),
};

#undef VEK_ADSP_METHOD

}  // namespace

SystemService::SystemService(SystemChannel& channel, Adsp& adsp)
    : Service(kServiceId, kSystemMethods), channel_(channel), adsp_(adsp) {}

pw::Status SystemService::Echo(const adsp_System_EchoRequest& request, adsp_Empty&) {
  return channel_.Echo(request.count, request.value, request.text);
}

pw::Status SystemService::LinkTest(const adsp_System_LinkTestRequest& request,
                                   adsp_System_LinkTestResponse& response) {
  const LinkTestResult result = channel_.AdspLinkTest(request.num_tests);
  response.num_tests = result.tests;
  response.success = result.successes;
  response.slow = result.slow;
  PW_LOG_INFO("adsp link test: num_tests=%d, success=%d, slow=%d", static_cast<int>(result.tests),
              static_cast<int>(result.successes), static_cast<int>(result.slow));
  return pw::OkStatus();
}

pw::Status SystemService::AdspCrash(const adsp_Empty&, adsp_Empty&) {
  channel_.SendCrash();
  return pw::OkStatus();
}

pw::Status SystemService::AdspStats(const adsp_Empty&, adsp_Empty&) {
  adsp_.Stats();
  return pw::OkStatus();
}

pw::Status SystemService::LinkStats(const adsp_Empty&, adsp_Empty&) {
  const AdspLinkStatsRecord s = channel_.AdspLinkStats();
  PW_LOG_INFO("ADSP Link Stats:");
  if (s.version == 0) {
    PW_LOG_INFO(" no data");
  } else if (s.version != kLinkStatsVersion) {
    PW_LOG_INFO(" stats version mismatch");
  } else {
    PW_LOG_INFO(" version = %u", static_cast<unsigned>(s.version));
    PW_LOG_INFO(" read = %u", static_cast<unsigned>(s.read));
    PW_LOG_INFO(" read_empty = %u", static_cast<unsigned>(s.read_empty));
    PW_LOG_INFO(" read_invalid = %u", static_cast<unsigned>(s.read_invalid));
    PW_LOG_INFO(" read_version_mismatch = %u", static_cast<unsigned>(s.read_version_mismatch));
    PW_LOG_INFO(" write = %u", static_cast<unsigned>(s.write));
    PW_LOG_INFO(" write_empty = %u", static_cast<unsigned>(s.write_empty));
    PW_LOG_INFO(" write_resend = %u", static_cast<unsigned>(s.write_resend));
    PW_LOG_INFO(" transfer_total = %u", static_cast<unsigned>(s.transfer_total));
    PW_LOG_INFO(" transfer_full_duplex = %u", static_cast<unsigned>(s.transfer_full_duplex));
    PW_LOG_INFO(" transfer_error = %u", static_cast<unsigned>(s.transfer_error));
    PW_LOG_INFO(" transfer_timeout = %u", static_cast<unsigned>(s.transfer_timeout));
    PW_LOG_INFO(" tx_queue_max_size = %u", static_cast<unsigned>(s.tx_queue_max_size));
    PW_LOG_INFO(" tx_queue_cur_size = %u", static_cast<unsigned>(s.tx_queue_cur_size));
  }
  return pw::OkStatus();
}

AudioService::AudioService(AdspAudioController& controller)
    : Service(kServiceId, kAudioMethods), controller_(controller) {}

pw::Status AudioService::StartAudio(const adsp_Empty&, adsp_Empty&) {
  return controller_.SendMsg(AudioControlMessageType::kAudioStart);
}

pw::Status AudioService::StopAudio(const adsp_Empty&, adsp_Empty&) {
  return controller_.SendMsg(AudioControlMessageType::kAudioStop);
}

}  // namespace vek::hardware::adsp
