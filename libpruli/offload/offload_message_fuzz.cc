// Engine offload messages from the peer: any header and payload pair goes
// through the carrier's header parse (tivro::OffloadMessageHeader) and the
// engine's receive entry (offload_message_callback) without harm.
//
// Each engine has a trove, a cache, an event context, the text pieces, the
// widget registry with the test dial registered, and one view, which the
// view transfer, attribute and text blob handlers rebuild.
//
// Input: u8 engine (bit 0: the low-power role's engine), u8 header length,
// the header bytes, then the payload (the rest). Seeds: offload_message_seeds.
//
// The harness bounds the test a reversed pipe-test start asks the engine to
// run (count, loops and sizes), so that one input stays one short run: the
// peer's own engine is what picks those numbers.
#include <android/log.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "cache/cache.h"
#include "event/event_context.h"
#include "glue/glue.h"
#include "glue/glue_host_bridge.h"
#include "offload/offload.h"
#include "offload/offload_host.h"
#include "offload/offload_message.h"
#include "offload/pipe_test.h"
#include "svgml/svgml.h"
#include "svgml/svgml_handles.h"
#include "text/text.h"
#include "trove/trove.h"
#include "widget/test_widget.h"

extern "C" int __android_log_set_minimum_priority(int priority);

namespace {

offload_host MakeHost() {
  offload_host host{};
  host.send_message = [](void*, gluecontext*, const uint8_t*, int header_length, const uint8_t*,
                         int payload_length) { return header_length + payload_length; };
  host.check_capability = [](void*, gluecontext*) { return 1; };
  host.get_version = [](void*, gluecontext*) { return TIVRO_OFFLOAD_VERSION; };
  return host;
}

gluecontext* Engine(bool lopower) {
  static const offload_host host = MakeHost();
  static gluecontext* engines[2] = {};
  gluecontext*& ctx = engines[lopower ? 1 : 0];
  if (ctx == nullptr) {
    __android_log_set_minimum_priority(ANDROID_LOG_SILENT);
    offload_host_attach(&host);
    ctx = glueCreate(nullptr);
    glueInitMultithreadingMutex(ctx);
    if (lopower) glueEnable(ctx, kGlueFeatureLowPowerRole, 1);
    offload_create(ctx);
    // What the handlers store into: the trove, the cache, an event context,
    // the text pieces and a view that view transfers rebuild.
    glueSetTrove(ctx, create_trove(ctx));
    glueSetCacheContext(ctx, create_cache(ctx));
    glueSetHandleContext(ctx, create_handle_context(ctx));
    glueSetEventContext(ctx, create_event_context(ctx, nullptr));
    glueSetTextBlob(ctx, textblob_create(ctx, 0));
    glueSetGlyphCollect(ctx, glyph_collect_new());
    glueSetGlyphMap(ctx, glyph_map_new(ctx));
    widget_testing::UseRegistry(ctx);
    register_widget_definition(ctx, &widget_testing::kTestDial);
    svgml* view = create_svgml(ctx, "face.svgml", 400, 400, 0, nullptr, nullptr, nullptr, nullptr);
    if (view != nullptr) view->state_flags |= SVGML_STATE_LOADED | SVGML_STATE_VISIBLE;
  }
  return ctx;
}

void BoundPipeTestStart(const uint8_t* header, int header_length, std::vector<uint8_t>& payload) {
  if (header_length < kTivroHeaderSize || header[kTivroTypeAt] != TIVRO_PIPE_TEST_MSG ||
      tivro_get16(header + kTivroMessageIdAt) != kPipeTestStart ||
      payload.size() < kPipeTestStartRecordSize) {
    return;
  }
  uint8_t* record = payload.data();
  if (tivro_get32(record + 4) > 4096) tivro_put32(record + 4, 4096);
  if (tivro_get32(record + 8) > 4096) tivro_put32(record + 8, 4096);
  if (tivro_get32(record + 16) > 64) tivro_put32(record + 16, 64);
  if (tivro_get32(record + 20) > 2) tivro_put32(record + 20, 2);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const bool lopower = (data[0] & 1) != 0;
  const size_t header_length = data[1] <= size - 2 ? data[1] : size - 2;
  std::vector<uint8_t> header(data + 2, data + 2 + header_length);
  std::vector<uint8_t> payload(data + 2 + header_length, data + size);

  tivro::OffloadMessageHeader parsed(header.data(), static_cast<int>(header.size()));
  parsed.isValid(static_cast<unsigned>(payload.size()));
  std::optional<int> kind = parsed.getPayloadAllocatorType();

  BoundPipeTestStart(header.data(), static_cast<int>(header.size()), payload);
  gluecontext* ctx = Engine(lopower);
  // The payload comes from the engine's memory, as the carrier gives it, so
  // that a kept buffer is the engine's to free.
  uint8_t* owned = nullptr;
  if (!payload.empty()) {
    owned = static_cast<uint8_t*>(
        glueAllocMemory(ctx, kind.value_or(1), static_cast<int>(payload.size())));
    if (owned == nullptr) return 0;
    std::memcpy(owned, payload.data(), payload.size());
  }
  int kept = offload_message_callback(ctx, header.empty() ? nullptr : header.data(),
                                      static_cast<int>(header.size()), owned,
                                      static_cast<int>(payload.size()));
  if (kept != 1 && owned != nullptr) glueFreeMemory(ctx, owned);
  return 0;
}
