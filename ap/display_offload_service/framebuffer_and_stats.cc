// Framebuffer read-back and offload-cycle statistics of DisplayOffload.

#include <android/hardware_buffer.h>
#include <android/hardware_buffer_aidl.h>
#include <android/log.h>

#include <cstring>
#include <utility>

#include "display_offload_service/display_offload.h"
#include "lumet/sk_rle.h"

namespace vendor::norvale_hathwick::displayoffload3 {
namespace {

constexpr char kTag[] = "display_offload";

#define DO_LOG(priority, ...) __android_log_print(ANDROID_LOG_##priority, kTag, __VA_ARGS__)

using FramebufferResponse = aidl_do::IGetFramebufferCallback::Response;
using StatsError = aidl_do::IDisplayOffloadCycleStatsCallback::ErrorCode;

constexpr uint32_t kBytesPerPixel = 3;

std::vector<int32_t> Ints(const google::protobuf::RepeatedField<int32_t>& field) {
  return std::vector<int32_t>(field.begin(), field.end());
}

}  // namespace

aidl_do::DisplayOffloadCycleStats ConvertProtoCycleStatsToAidl(
    const halv3::DisplayOffloadCycleStats& from) {
  aidl_do::DisplayOffloadCycleStats out;
  out.array1 = Ints(from.f2());
  out.array2 = Ints(from.f3());
  out.array3 = Ints(from.f4());
  out.array4 = Ints(from.f5());
  out.float1 = from.f6();
  out.float2 = from.f7();
  int32_t* const values[] = {&out.value1,  &out.value2,  &out.value3,  &out.value4,  &out.value5,
                             &out.value6,  &out.value7,  &out.value8,  &out.value9,  &out.value10,
                             &out.value11, &out.value12, &out.value13, &out.value14, &out.value15,
                             &out.value16, &out.value17, &out.value18, &out.value19};
  const int32_t fields[] = {from.f8(),  from.f9(),  from.f10(), from.f11(), from.f12(),
                            from.f13(), from.f14(), from.f15(), from.f16(), from.f17(),
                            from.f18(), from.f19(), from.f20(), from.f21(), from.f22(),
                            from.f23(), from.f24(), from.f25(), from.f26()};
  for (size_t i = 0; i < std::size(values); ++i) *values[i] = fields[i];
  for (const halv3::DisplayOffloadSessionStats& session : from.session_stats()) {
    aidl_do::DisplayOffloadSessionStats stats;
    stats.value1 = session.f1();
    stats.value2 = session.f2();
    stats.value3 = session.f3();
    stats.value4 = session.f4();
    stats.value5 = session.f5();
    stats.value6 = session.f6();
    stats.value7 = session.f7();
    stats.value8 = session.f8();
    stats.value9 = session.f9();
    stats.value10 = session.f10();
    stats.value11 = session.f11();
    stats.array1 = Ints(session.f12());
    stats.array2 = Ints(session.f13());
    stats.array3 = Ints(session.f14());
    stats.array4 = Ints(session.f15());
    out.sessionStats.push_back(std::move(stats));
  }
  return out;
}

StatsError MapProtoCycleStatsErrorCodeToAidl(int code) {
  switch (code) {
    case halv3::NONE:
      return StatsError::NONE;
    case halv3::NO_DATA:
      return StatsError::NO_DATA;
    case halv3::NOT_READY:
      return StatsError::NOT_READY;
    default:
      return StatsError::UNKNOWN;
  }
}

const char* ProtoCycleStatsErrorCodeToString(int code) {
  switch (code) {
    case halv3::NONE:
      return "NONE";
    case halv3::NO_DATA:
      return "NO_DATA";
    case halv3::NOT_READY:
      return "NOT_READY";
    default:
      return "UNDEFINED";
  }
}

// ---------------------------------------------------------- framebuffer

ndk::ScopedAStatus DisplayOffload::getFramebuffer(
    const std::shared_ptr<aidl_do::IGetFramebufferCallback>& callback) {
  DO_LOG(INFO, "DisplayOffload::getFramebuffer");
  if (!callback) {
    DO_LOG(ERROR, "getFramebuffer with null callback provided");
    return ndk::ScopedAStatus::fromExceptionCode(EX_ILLEGAL_ARGUMENT);
  }
  {
    std::lock_guard lock(mutex_);
    // One read-back at a time: a second caller is refused and the first
    // keeps its callback and its pixels.
    if (get_framebuffer_.callback_) {
      DO_LOG(ERROR, "getFramebuffer already in progress");
      callback->onGetFramebufferResponse(FramebufferResponse::FAILURE, {});
      return ndk::ScopedAStatus::fromExceptionCode(EX_ILLEGAL_STATE);
    }
    get_framebuffer_.callback_ = callback;
  }
  Halv3McuMessage message;
  message.set_message_type(halv3::GET_FRAMEBUFFER);
  if (!SendMessage(*display_control_transport_, message, "GET_FRAMEBUFFER")) {
    std::lock_guard lock(mutex_);
    if (get_framebuffer_.callback_ == callback) FailFramebuffer();
    return ndk::ScopedAStatus::fromExceptionCode(EX_SERVICE_SPECIFIC);
  }
  return ndk::ScopedAStatus::ok();
}

void DisplayOffload::FailFramebuffer() {
  std::shared_ptr<aidl_do::IGetFramebufferCallback> callback =
      std::move(get_framebuffer_.callback_);
  get_framebuffer_ = GetFramebufferRequest{};
  if (callback) callback->onGetFramebufferResponse(FramebufferResponse::FAILURE, {});
}

void DisplayOffload::HandleFramebufferHeader(const Halv3McuMessage& message) {
  if (!get_framebuffer_.pixels_.empty()) {
    DO_LOG(WARN, "Received FRAMEBUFFER_HEADER with non-empty pixel storage");
  }
  if (!get_framebuffer_.callback_) {
    DO_LOG(WARN, "Received FRAMEBUFFER_HEADER, but no callback set");
    return;
  }
  const halv3::FramebufferHeader& header = message.framebuffer_header();
  if (header.format() != halv3::RGB_888) {
    DO_LOG(ERROR, "Only RGB_888 framebuffer is currently supported.");
    FailFramebuffer();
    return;
  }
  // The sizes come from the MCU: they are checked before the buffer is
  // sized, so the copy into the hardware buffer stays inside `pixels_`.
  const int32_t width = header.width();
  const int32_t height = header.height();
  const int32_t stride = header.stride_pixels();
  if (width <= 0 || height <= 0 || stride < width ||
      static_cast<uint64_t>(height) * static_cast<uint64_t>(stride) * kBytesPerPixel >
          kMaxFramebufferBytes) {
    DO_LOG(ERROR, "Refusing a framebuffer of width %d, height %d, stride %d",
           static_cast<int>(width), static_cast<int>(height), static_cast<int>(stride));
    FailFramebuffer();
    return;
  }
  get_framebuffer_.width = static_cast<uint32_t>(width);
  get_framebuffer_.height = static_cast<uint32_t>(height);
  get_framebuffer_.stride = static_cast<uint32_t>(stride);
  get_framebuffer_.is_rle = header.is_rle();
  get_framebuffer_.pixels_.assign(
      static_cast<size_t>(height) * static_cast<size_t>(stride) * kBytesPerPixel, 0);
  get_framebuffer_.received = 0;
}

void DisplayOffload::HandleFramebufferPayload(const Halv3McuMessage& message) {
  GetFramebufferRequest& request = get_framebuffer_;
  if (request.pixels_.empty()) {
    DO_LOG(ERROR, "Got framebuffer payload, but no buffer to copy into");
    return;
  }
  if (!request.callback_) {
    DO_LOG(WARN, "Received FRAMEBUFFER_PAYLOAD, but no callback set");
    return;
  }
  const halv3::FramebufferPayload& payload = message.framebuffer_payload();
  size_t length = payload.pixels().size();
  if (length > request.pixels_.size() - request.received) {
    DO_LOG(WARN, "Trying to copy past end of get_framebuffer_.pixels_, clamping");
    length = request.pixels_.size() - request.received;
  }
  if (length > 0) {
    std::memcpy(request.pixels_.data() + request.received, payload.pixels().data(), length);
  }
  request.received += length;
  if (payload.is_last() || (!request.is_rle && request.received == request.pixels_.size())) {
    replyWithFramebuffer();
    get_framebuffer_ = GetFramebufferRequest{};
    return;
  }
  Halv3McuMessage next;
  next.set_message_type(halv3::GET_NEXT_FRAMEBUFFER_CHUNK);
  SendMessage(*display_control_transport_, next, "GET_NEXT_FRAMEBUFFER_CHUNK");
}

void DisplayOffload::replyWithFramebuffer() {
  GetFramebufferRequest& request = get_framebuffer_;
  const auto answer = [&](FramebufferResponse response, AHardwareBuffer* buffer) {
    aidl::android::hardware::HardwareBuffer holder;
    if (buffer != nullptr) {
      AHardwareBuffer_acquire(buffer);
      holder.reset(buffer);
    }
    request.callback_->onGetFramebufferResponse(response, holder);
  };
  const size_t frame_bytes = request.pixels_.size();
  if (request.is_rle) {
    std::vector<uint8_t> decoded(frame_bytes, 0);
    const lumet::SkRLE::DstInfo info{static_cast<size_t>(request.stride) * kBytesPerPixel,
                                     request.width};
    const size_t written =
        lumet::SkRLE::Decode(request.pixels_.data(), request.received, kBytesPerPixel,
                             decoded.data(), decoded.size(), &info, nullptr);
    if (written != frame_bytes) {
      DO_LOG(ERROR, "Failed to fully decode RLE payload %zu vs %zu", written, frame_bytes);
      answer(FramebufferResponse::FAILURE, nullptr);
      return;
    }
    request.pixels_ = std::move(decoded);
  }
  AHardwareBuffer_Desc desc{};
  desc.width = request.width;
  desc.height = request.height;
  desc.layers = 1;
  desc.format = AHARDWAREBUFFER_FORMAT_R8G8B8X8_UNORM;
  // GPU sampled image, CPU write rarely, CPU read rarely.
  desc.usage = 0x122;
  AHardwareBuffer* buffer = nullptr;
  const int allocated = AHardwareBuffer_allocate(&desc, &buffer);
  if (allocated != 0 || buffer == nullptr) {
    DO_LOG(ERROR, "Could not allocate hardware buffer %d", allocated);
    answer(FramebufferResponse::FAILURE, nullptr);
    return;
  }
  // The answer takes its own reference; this one goes at the end.
  struct Release {
    AHardwareBuffer* buffer;
    ~Release() { AHardwareBuffer_release(buffer); }
  } release{buffer};
  void* address = nullptr;
  const int locked =
      AHardwareBuffer_lock(buffer, AHARDWAREBUFFER_USAGE_CPU_WRITE_OFTEN, -1, nullptr, &address);
  if (locked != 0 || address == nullptr) {
    DO_LOG(ERROR, "Could not lock buffer for writing %d", locked);
    answer(FramebufferResponse::FAILURE, buffer);
    return;
  }
  AHardwareBuffer_Desc described{};
  AHardwareBuffer_describe(buffer, &described);
  const size_t bytes_per_pixel = 4;
  const size_t row_bytes = static_cast<size_t>(described.stride) * bytes_per_pixel;
  auto* out = static_cast<uint8_t*>(address);
  for (uint32_t y = 0; y < request.height; ++y) {
    for (uint32_t x = 0; x < request.width; ++x) {
      const size_t from = (static_cast<size_t>(y) * request.stride + x) * kBytesPerPixel;
      std::memcpy(out + y * row_bytes + x * bytes_per_pixel, request.pixels_.data() + from,
                  kBytesPerPixel);
    }
  }
  const int unlocked = AHardwareBuffer_unlock(buffer, nullptr);
  if (unlocked != 0) {
    DO_LOG(ERROR, "Could not unlock buffer after writing %d", unlocked);
    answer(FramebufferResponse::FAILURE, buffer);
    return;
  }
  answer(FramebufferResponse::SUCCESS, buffer);
}

// ---------------------------------------------------- cycle statistics

ndk::ScopedAStatus DisplayOffload::getOffloadCycleStats(
    const std::shared_ptr<aidl_do::IDisplayOffloadCycleStatsCallback>& callback) {
  DO_LOG(INFO, "DisplayOffload::getOffloadCycleStats");
  if (!callback) {
    DO_LOG(ERROR, "DisplayOffload with null callback provided");
    return ndk::ScopedAStatus::fromExceptionCode(EX_ILLEGAL_ARGUMENT);
  }
  std::thread earlier;
  {
    std::lock_guard lock(mutex_);
    if (cycle_stats_callback_) {
      DO_LOG(ERROR, "getOffloadCycleStats already in progress");
      callback->onOffloadCycleStats({}, StatsError::UNKNOWN);
      return ndk::ScopedAStatus::fromExceptionCode(EX_ILLEGAL_STATE);
    }
    cycle_stats_callback_ = callback;
    const uint64_t request = ++cycle_stats_request_;
    earlier = std::move(cycle_stats_worker_);
    cycle_stats_worker_ = std::thread([this, request] { onGetOffloadCycleStatsTimeout(request); });
  }
  if (earlier.joinable()) earlier.join();
  Halv3McuMessage message;
  message.set_message_type(halv3::GET_OFFLOAD_CYCLE_STATS);
  SendMessage(*render_transport_, message, "GET_OFFLOAD_CYCLE_STATS");
  return ndk::ScopedAStatus::ok();
}

void DisplayOffload::onGetOffloadCycleStatsTimeout(uint64_t request) {
  std::unique_lock lock(mutex_);
  const bool ended = runner_->WaitFor(lock, cycle_stats_wake_, kCycleStatsTimeout, [&] {
    return stopping_ || !cycle_stats_callback_ || cycle_stats_request_ != request;
  });
  if (ended) return;
  DO_LOG(ERROR, "getOffloadCycleStats timed out");
  AnswerCycleStats({}, StatsError::TIMEOUT);
}

void DisplayOffload::AnswerCycleStats(const aidl_do::DisplayOffloadCycleStats& stats,
                                      StatsError code) {
  std::shared_ptr<aidl_do::IDisplayOffloadCycleStatsCallback> callback =
      std::move(cycle_stats_callback_);
  cycle_stats_callback_.reset();
  if (callback) callback->onOffloadCycleStats(stats, code);
  cycle_stats_wake_.notify_all();
}

void DisplayOffload::HandleCycleStatsResponse(const Halv3McuMessage& message) {
  const halv3::GetOffloadCycleStatsResponse& response = message.get_offload_cycle_stats_response();
  const int code = response.error_code();
  if (!cycle_stats_callback_) {
    DO_LOG(ERROR, "Dropped unexpected GET_OFFLOAD_CYCLE_STATS response with status: %s",
           ProtoCycleStatsErrorCodeToString(code));
    return;
  }
  if (code != halv3::NONE) {
    AnswerCycleStats({}, MapProtoCycleStatsErrorCodeToAidl(code));
  } else {
    AnswerCycleStats(ConvertProtoCycleStatsToAidl(response.cycle_stats()), StatsError::NONE);
  }
}

}  // namespace vendor::norvale_hathwick::displayoffload3
