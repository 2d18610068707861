// The offload tests' host.
#include "offload/testing/offload_test_host.h"

#include <cstring>

#include "event/event_context.h"
#include "glue/glue_host_bridge.h"
#include "svgml/svgml.h"
#include "svgml/svgml_handles.h"
#include "text/text.h"
#include "view/view_state.h"

namespace pruli::offload_testing {

namespace {

// The hooks are plain function pointers, so their lambdas capture nothing and find the host
// through the user pointer. The cast is unchecked: user must be the pointer the constructor
// stored.
OffloadTestHost* Self(void* user) { return static_cast<OffloadTestHost*>(user); }

}  // namespace

// Fills the hook table first and attaches it last, so the engine meets no half-filled table. The
// table holds `this`, which is why the class cannot be copied, and previous_ keeps the table it
// replaced, so nested hosts must be destroyed in reverse order.
OffloadTestHost::OffloadTestHost() {
  hooks_.user = this;
  hooks_.send_message = [](void* user, gluecontext*, const uint8_t* header, int header_length,
                           const uint8_t* payload, int payload_length) {
    OffloadTestHost* self = Self(user);
    SentMessage message;
    // The bytes are copied because tests read and forward `sent` long after this call has
    // returned.
    message.header.assign(header, header + header_length);
    if (payload != nullptr) message.payload.assign(payload, payload + payload_length);
    self->sent.push_back(std::move(message));
    // By default the answer is the byte total: a 20-byte header with a 100-byte payload answers
    // 120. With override_send the message is still recorded, so a test can see what a failing send
    // tried to send.
    return self->override_send ? self->send_result : header_length + payload_length;
  };
  hooks_.check_capability = [](void* user, gluecontext*) { return Self(user)->capable; };
  hooks_.get_version = [](void* user, gluecontext*) { return Self(user)->peer_version; };
  // The comma operator counts the call and still answers 0.
  hooks_.initialize = [](void* user, gluecontext*) { return ++Self(user)->initializes, 0; };
  hooks_.shutdown = [](void* user, gluecontext*) { return ++Self(user)->shutdowns, 0; };
  hooks_.transition_abort = [](void* user, gluecontext*, int reason) {
    Self(user)->aborts.push_back(reason);
    return 0;
  };
  hooks_.transition_complete = [](void* user, gluecontext*) { return ++Self(user)->completes, 0; };
  hooks_.suppress_timers = [](void* user, gluecontext*, int on) {
    Self(user)->suppress.push_back(on);
    return 0;
  };
  hooks_.signal_lopower_ready = [](void* user, gluecontext*) {
    return ++Self(user)->lopower_ready, 0;
  };
  hooks_.signal_hipower_ready = [](void* user, gluecontext*, int) {
    return ++Self(user)->hipower_ready, 0;
  };
  hooks_.notify_state_change = [](void* user, gluecontext*, int state) {
    Self(user)->states.push_back(state);
    return 0;
  };
  previous_ = offload_host_attach(&hooks_);
}

// Takes the engines down in creation order, with glueDelete last because the steps before it still
// need the context. The hooks stay attached throughout, so what an engine reports while its
// offload context goes still lands in this host.
OffloadTestHost::~OffloadTestHost() {
  for (gluecontext* ctx : engines_) {
    offload_delete(ctx);
    while (glueGetSVGML(ctx) != nullptr) delete_svgml(static_cast<svgml*>(glueGetSVGML(ctx)));
    delete_temporary_handles(ctx);
    if (glueGetHandleContext(ctx) != nullptr) {
      delete_handle_context(static_cast<svgml_handle_context*>(glueGetHandleContext(ctx)));
      // The pointer is cleared after the delete so that later steps and glueDelete find null, not
      // a freed context.
      glueSetHandleContext(ctx, nullptr);
    }
    if (glueGetTrove(ctx) != nullptr) {
      delete_trove(static_cast<trove*>(glueGetTrove(ctx)));
      glueSetTrove(ctx, nullptr);
    }
    // The host tables go as the engine's exit drops them.
    glueSetCustomColors(ctx, nullptr, 0, 0);
    glueSetCustomEvents(ctx, nullptr, 0);
    glueSetLocaleTexts(ctx, nullptr, 0);
    glyph_map_delete(ctx, glueGetGlyphMap(ctx));
    glueSetGlyphMap(ctx, nullptr);
    glyph_collect_delete(glueGetGlyphCollect(ctx));
    glueSetGlyphCollect(ctx, nullptr);
    textblob_delete(ctx, glueGetTextBlob(ctx));
    glueSetTextBlob(ctx, nullptr);
    if (glueGetEventContext(ctx) != nullptr) {
      delete_event_context(ctx, static_cast<event_context*>(glueGetEventContext(ctx)));
      glueSetEventContext(ctx, nullptr);
    }
    if (glueGetCacheContext(ctx) != nullptr) {
      delete_cache(glueGetCacheContext(ctx));
      glueSetCacheContext(ctx, nullptr);
    }
    glueDelete(ctx);
  }
  // hooks_ dies with this object, so the earlier table goes back before that.
  offload_host_attach(previous_);
}

// Builds an engine in dependency order: mutex, role, offload context, then the contexts a view
// needs. The engine joins engines_ early, so the destructor covers whatever follows.
gluecontext* OffloadTestHost::NewEngine(bool low_power_role) {
  gluecontext* ctx = glueCreate(&host_);
  glueInitMultithreadingMutex(ctx);
  // The role is set before offload_create, so it is already in place when the offload context is
  // made.
  if (low_power_role) glueEnable(ctx, kGlueFeatureLowPowerRole, 1);
  engines_.push_back(ctx);
  offload_create(ctx);
  glueSetHandleContext(ctx, create_handle_context(ctx));
  glueSetEventContext(ctx, create_event_context(ctx, nullptr));
  // The text pieces an offload sends: the text blob, the glyph collector and
  // the glyph map of the font subsets.
  glueSetTextBlob(ctx, textblob_create(ctx, 0));
  glueSetGlyphCollect(ctx, glyph_collect_new());
  glueSetGlyphMap(ctx, glyph_map_new(ctx));
  Cache(ctx);
  svgml* view = create_svgml(ctx, "face.svgml", 400, 400, 0, nullptr, nullptr, nullptr, nullptr);
  // No file is read for this view, so its loaded and visible flags are set by hand.
  if (view != nullptr) view->state_flags |= SVGML_STATE_LOADED | SVGML_STATE_VISIBLE;
  return ctx;
}

trove* OffloadTestHost::Trove(gluecontext* ctx) {
  if (glueGetTrove(ctx) == nullptr) glueSetTrove(ctx, create_trove(ctx));
  return static_cast<trove*>(glueGetTrove(ctx));
}

cachecontext* OffloadTestHost::Cache(gluecontext* ctx) {
  if (glueGetCacheContext(ctx) == nullptr) glueSetCacheContext(ctx, create_cache(ctx));
  return static_cast<cachecontext*>(glueGetCacheContext(ctx));
}

// Moves the shared clock once, then lets the engines dispatch what has become due, one dispatch
// per engine and call.
void OffloadTestHost::Advance(int64_t ms) {
  host_.Advance(ms);
  for (gluecontext* ctx : engines_) glueDispatchTimerEvents(ctx);
}

int OffloadTestHost::Deliver(gluecontext* ctx, const std::vector<uint8_t>& header,
                             std::vector<uint8_t> payload) {
  // The payload comes from the engine's memory, as the carrier gives it, so
  // that a buffer the engine keeps (result 1) is the engine's to free.
  uint8_t* owned = nullptr;
  if (!payload.empty()) {
    owned = static_cast<uint8_t*>(glueAllocMemory(ctx, 1, static_cast<int>(payload.size())));
    if (owned == nullptr) return kPruliNoMemory;
    std::memcpy(owned, payload.data(), payload.size());
  }
  int kept = offload_message_callback(ctx, header.data(), static_cast<int>(header.size()), owned,
                                      static_cast<int>(payload.size()));
  // Any result but 1, errors included, leaves the buffer with this function, which frees it.
  if (kept != 1 && owned != nullptr) glueFreeMemory(ctx, owned);
  return kept;
}

// The `specific` bytes after the common header start as zeros for the caller to fill; the size
// given to the builder covers both parts.
std::vector<uint8_t> OffloadTestHost::Header(gluecontext* ctx, int type, int id, int specific) {
  std::vector<uint8_t> header(kTivroHeaderSize + specific, 0);
  build_tivro_message_header(ctx, header.data(), static_cast<int>(header.size()), type, id);
  return header;
}

std::string OffloadTestHost::History(gluecontext* ctx) {
  StringWriter out;
  offload_dump_state_history(ctx, &out.writer);
  return out.text;
}

}  // namespace pruli::offload_testing
