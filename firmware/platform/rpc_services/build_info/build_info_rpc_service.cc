#include "vek/rpc_services/build_info_rpc_service.h"

#include <cstring>
#include <optional>
#include <string_view>

#include "boot/build_info.h"

namespace vek::rpc_services {
namespace {

// Copies as much of `text` as fits, always terminated.
template <size_t N>
void CopyCut(char (&field)[N], std::string_view text) {
  const size_t n = text.size() < N - 1 ? text.size() : N - 1;
  if (n > 0) std::memcpy(field, text.data(), n);
  field[n] = '\0';
}

std::string_view OrEmpty(const char* text) { return text == nullptr ? std::string_view() : text; }

}  // namespace

pw::Status VekBuildInfoRpcService::VekBuildInfo(const vek_rpc_services_VekBuildInfoRequest&,
                                                vek_rpc_services_VekBuildInfoResponse& response) {
  namespace info = build::info;
  CopyCut(response.version_string, OrEmpty(info::VersionString()));
  CopyCut(response.android_build_id, info::AndroidBuildId().value_or(std::string_view()));
  CopyCut(response.device, OrEmpty(info::Device()));
  CopyCut(response.core, OrEmpty(info::Core()));
  CopyCut(response.target_hw, OrEmpty(info::TargetHw()));
  CopyCut(response.application, OrEmpty(info::Application()));
  CopyCut(response.application_config, info::ApplicationConfig().value_or(std::string_view()));
  CopyCut(response.release_configuration, OrEmpty(info::ReleaseConfiguration()));
  return pw::OkStatus();
}

}  // namespace vek::rpc_services
