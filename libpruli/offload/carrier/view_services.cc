// The view services of the carrier's engines.
#include "offload/carrier/view_services.h"

#include "cache/cache.h"
#include "event/event_context.h"
#include "glue/glue.h"
#include "svgml/svgml.h"
#include "svgml/svgml_handles.h"
#include "text/text.h"
#include "trove/trove.h"
#include "widget/test_widget.h"

namespace pruli::offload_carrier {

// Each service is stored in the engine as a single pointer, which RemoveViewServices() later reads
// back. Call this once per engine before views are created; a second call would put new pointers
// in place of the first set.
void AddViewServices(gluecontext* ctx) {
  widget_testing::UseRegistry(ctx);
  register_widget_definition(ctx, &widget_testing::kTestDial);
  glueSetHandleContext(ctx, create_handle_context(ctx));
  glueSetEventContext(ctx, create_event_context(ctx, nullptr));
  glueSetTrove(ctx, create_trove(ctx));
  glueSetCacheContext(ctx, create_cache(ctx));
  glueSetTextBlob(ctx, textblob_create(ctx, 0));
  glueSetGlyphCollect(ctx, glyph_collect_new());
  glueSetGlyphMap(ctx, glyph_map_new(ctx));
}

// The loop fetches the first view anew each time and relies on delete_svgml() taking it off the
// engine. Views go while all services are still set.
void RemoveViewServices(gluecontext* ctx) {
  while (glueGetSVGML(ctx) != nullptr) delete_svgml(static_cast<svgml*>(glueGetSVGML(ctx)));
  // This call gets only the engine, so it runs while the handle context is still set there.
  delete_temporary_handles(ctx);
  delete_handle_context(static_cast<svgml_handle_context*>(glueGetHandleContext(ctx)));
  glueSetHandleContext(ctx, nullptr);
  delete_event_context(ctx, static_cast<event_context*>(glueGetEventContext(ctx)));
  glueSetEventContext(ctx, nullptr);
  delete_trove(static_cast<trove*>(glueGetTrove(ctx)));
  glueSetTrove(ctx, nullptr);
  delete_cache(glueGetCacheContext(ctx));
  glueSetCacheContext(ctx, nullptr);
  glyph_map_delete(ctx, glueGetGlyphMap(ctx));
  glueSetGlyphMap(ctx, nullptr);
  glyph_collect_delete(glueGetGlyphCollect(ctx));
  glueSetGlyphCollect(ctx, nullptr);
  textblob_delete(ctx, glueGetTextBlob(ctx));
  glueSetTextBlob(ctx, nullptr);
}

}  // namespace pruli::offload_carrier
