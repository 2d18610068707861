// One render-link datagram from the application processor through every
// read the MCU makes of it. Seeds: render_v3_message_fuzz_seeds.
#include <array>
#include <cstddef>
#include <cstdint>

#include "pw_allocator/first_fit.h"
#include "vek/mf_services/render/v3/halv3_mcu_message_codec.h"

using namespace vek::mf_services::render::v3;

// Each input is decoded once by every parse method on a single decoder. Parse errors are accepted
// outcomes; a trap fires only when a successful result breaks its range or size limit.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > kMaxDataLinkPayload) return 0;
  // Static storage keeps the buffer off the stack, while the allocator is rebuilt over it for each
  // input, so no bookkeeping carries over to the next run.
  static std::array<std::byte, 2 * kMaxDataLinkPayload> heap;
  pw::allocator::FirstFitAllocator allocator{pw::ByteSpan(heap)};
  HalV3McuMessageDecoder decoder(pw::ConstByteSpan(reinterpret_cast<const std::byte*>(data), size));
  (void)decoder.ParseMessageType();
  (void)decoder.ParseSessionId();
  if (auto request = decoder.ParseRenderSessionParams(
          rsm::Owned<rsm::platform::MessageSender>(nullptr, rsm::AllocatorDeleter{}), nullptr);
      request.ok()) {
    const int type = static_cast<int>(request->renderer_type);
    // The cast to int makes both ends of the range testable, since a raw value outside the enum
    // still converts.
    if (type < 0 || type > rsm::kMaxRendererType) __builtin_trap();
  }
  if (pw::Result<int32_t> eligibility = decoder.ParseSessionEligibilityParams(); eligibility.ok()) {
    if (*eligibility < 0 || *eligibility > 2) __builtin_trap();
  }
  if (pw::Result<lumet::SkRect> box = decoder.ParseSessionBoundingBoxParams(); box.ok()) {
    (void)RoundRect(*box);
  }
  (void)decoder.ParseSessionZOrderParams();
  if (auto header = decoder.ParseRenderSessionMessageHeader(allocator); header.ok()) {
    // Header bytes come out of the datagram, so they cannot outnumber it: a 10-byte input yielding
    // an 11-byte header traps.
    if (header->header.size() > size) __builtin_trap();
  }
  if (auto piece = decoder.ParseRenderSessionMessagePayload(allocator); piece.ok()) {
    if (piece->size() > size) __builtin_trap();
  }
  (void)decoder.ParseTimeReferenceSnapshot();
  (void)decoder.ParseLocaleConfigParams();
  if (auto ids = decoder.ParseSetSelectedRenderSessions(); ids.ok()) {
    if (ids->size() > kMaxSelectedSessions) __builtin_trap();
  }
  (void)decoder.ParseRenderSessionDiagnosticRequestId();
  (void)decoder.ParseRenderSessionDiagnosticData();
  return 0;
}
