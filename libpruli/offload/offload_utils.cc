// The offload pushes the state machines make: the offload start, its
// finalize, and the de-offload answer of the low-power role.
#include "glue/glue.h"
#include "glue/glue_host_bridge.h"
#include "log/log.h"
#include "offload/lopower.h"
#include "offload/lopower_messages.h"
#include "offload/offload.h"
#include "offload/offload_fsm.h"
#include "offload/view_operations.h"
#include "view/view_state.h"
#if defined(VEK_HOST)
#include "svgml/svgml_elem.h"
#include "svgml/svgml_internal.h"
#include "svgml/svgml_text_elem.h"
#include "text/svgml_text_metrics.h"
#endif

extern "C" void offload_utils_push_function(void) {}

namespace {

enum { kDebug = 0, kInfo = 1, kWarning = 2, kError = 3 };

#define OFFLOAD_LOG(level, ...) glueLogPrint(__FILE__, __LINE__, (level), nullptr, __VA_ARGS__)

svgml* TopmostView(gluecontext* ctx) {
  svgml* view = find_topmost_visible_svgml(static_cast<svgml*>(glueGetSVGML(ctx)));
  if (view == nullptr) OFFLOAD_LOG(kError, "No visible view to offload");
  return view;
}

#if defined(VEK_HOST)
// Every text of the view in the text blob as it will be drawn, and every
// text its text-href files can show (the view's text blobs): the glyphs they
// use are then collected for the font subsets, also when the view was never
// drawn before its offload. A text that cannot be laid out (a font the face
// lacks) is left to the peer, which draws what it has: its error is logged
// once, and raises nothing that would fail the push.
// A text with a character no font covers is drawn with the fonts' missing
// glyph on both sides: that is said once per text, here.
void MeasureTexts(svgml* view) {
  const int held = glue_host_hold_exceptions(1);
  if (create_svgml_text_blobs(view) != 0)
    OFFLOAD_LOG(kWarning, "Some texts of the view are not laid out");
  for (uint32_t at = view->first_offset; at < view->end_offset;) {
    const svgelement* element = svgml_detail::get_svgml_elem(view, at, 0);
    if (element == nullptr || element->own_size == 0) break;
    const char* text = get_text_buffer_offset(element->type & SVGML_ELEM_TYPE_MASK) != 0
                           ? get_svgml_elem_text(view, at)
                           : nullptr;
    int tofu = 0;
    if (text != nullptr && text[0] != 0 && does_text_render_tofu(view, at, &tofu) == 0 &&
        tofu != 0) {
      OFFLOAD_LOG(kWarning, "Text at %u has characters no font covers: \"%.40s\"",
                  static_cast<unsigned>(at), text);
    }
    at += element->own_size;
  }
  glue_host_hold_exceptions(held);
}
#else
// The low-power engine lays out nothing for a peer.
void MeasureTexts(svgml*) {}
#endif

}  // namespace

extern "C" {

// INIT APP, TIME SYNC, the changed font subsets (discarded at the peer),
// the colour list, the text blob, the event list, locale list, settings, the
// trove values and the topmost visible view, in that order; the first
// failure ends the push. Empty lists are left out.
int offload_utils_send_offload_data(gluecontext* ctx) {
  if (ctx == nullptr) return PRULI_REPORT(kPruliInvalid);
  svgml* view = TopmostView(ctx);
  if (view == nullptr) return kPruliInvalid;
  const uint32_t flags = glueGetOffloadFlags(ctx);
  OFFLOAD_LOG(kInfo, "Sending init app message (flags: 0x%x)", static_cast<unsigned>(flags));
  // The texts' glyphs, for the subsets below.
  MeasureTexts(view);
  int rc = init_app_push(ctx, flags);
  if (rc == 0) rc = time_sync_push(ctx);
  // Changed subsets are dropped at the peer, which then asks for them.
  if (rc == 0) rc = subset_changed_font_files(ctx, 0);
  if (rc == 0) rc = color_list_push(ctx);
  if (rc == 0 && text_blob_push_modified_copy(ctx) != 0) rc = PRULI_REPORT(kPruliInvalid);
  if (rc == 0) rc = event_list_push(ctx);
  if (rc == 0) rc = localetext_push(ctx);
  if (rc == 0) rc = settings_push(ctx);
  if (rc == 0) rc = trove_push(ctx);
  if (rc == 0) rc = send_view(view, nullptr);
  if (rc == 0) OFFLOAD_LOG(kInfo, "View push completed");
  if (rc != 0) OFFLOAD_LOG(kError, "Offload push failed (rc %d)", rc);
  return rc;
}

int offload_utils_send_offload_finalize_data(gluecontext* ctx) {
  if (ctx == nullptr) return PRULI_REPORT(kPruliInvalid);
  if (TopmostView(ctx) == nullptr) return kPruliInvalid;
  OFFLOAD_LOG(kInfo, "Sending update start message");
  int rc = update_start_push(ctx);
  if (rc == 0) rc = trove_push(ctx);
  if (rc == 0) rc = update_ready_push(ctx);
  return rc;
}

int offload_utils_send_deoffload_data(gluecontext* ctx) {
  if (ctx == nullptr) return PRULI_REPORT(kPruliInvalid);
  if (TopmostView(ctx) == nullptr) return kPruliInvalid;
  int rc = trove_push(ctx);
  if (rc != 0) {
    OFFLOAD_LOG(kError, "Trove push failed while de-offloading");
    return rc;
  }
  OFFLOAD_LOG(kInfo, "Trove push completed");
  rc = ready_to_interactive_mode_push(ctx);
  if (rc != 0) {
    OFFLOAD_LOG(kError, "Failed to push ready to interactive message");
    return rc;
  }
  OFFLOAD_LOG(kInfo, "Ready to interactive mode sent");
  return 0;
}

int offload_utils_send_ready_to_interactive(gluecontext* ctx) {
  return ready_to_interactive_mode_push(ctx);
}

void set_not_ready_to_render(gluecontext* ctx) {
  glueResetLopowerFlags(ctx, 0x16);
  glueSetLopowerFlags(ctx, kLopowerNotReadyToRender);
  if (glueIsEnabled(ctx, kGlueFeatureLowPowerRole) && (glueGetOffloadFlags(ctx) & 0x800u) == 0) {
    glueSetLopowerFlags(ctx, kLopowerTimeNotSynced);
  }
}

}  // extern "C"
