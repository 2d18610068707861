// A change of graphics engine: the engine, its font manager and its math
// object are made again for the engine now chosen.
#include "event/event_context.h"
#include "gl/gfx.h"
#include "glue/glue.h"
#include "glue/glue_host_bridge.h"
#include "log/log.h"
#include "text/text.h"

extern "C" {

void view_graphics_function(void) {}

int reload_graphics(gluecontext* ctx, int old_id, int new_id) {
  (void)old_id, (void)new_id;
  if (void* engine = glueGetGfx(ctx)) {
    glueSetGfx(ctx, nullptr);
    gfxDelete(engine);
  }
  void* engine = glueCreateEngine(ctx, glueGetValue(ctx, GLUE_WINDOW_WIDTH_READ),
                                  glueGetValue(ctx, GLUE_WINDOW_HEIGHT_READ));
  if (engine != nullptr && glueSetGfx(ctx, engine) != 0) {
    gfxDelete(engine);
    return PRULI_REPORT(kPruliInvalid);
  }

  // Fonts and math of another engine go; the text laid out with those fonts
  // goes with them.
  int id = gfxSelectEngine(glueGetGraphicsEngine(ctx), glueGetDefaultGraphicsEngine(ctx));
  void* fonts = glueGetFontManager(ctx);
  if (fonts != nullptr && gfxGetFontManagerId(fonts) != id) {
    glueSetFontManager(ctx, nullptr);
    gfxDeleteFonts(fonts);
    if (void* blob = glueGetTextBlob(ctx)) textblob_reset(blob);
    fonts = nullptr;
  }
  if (fonts == nullptr) {
    fonts = glueCreateFonts(ctx, delete_font_callback, ctx);
    if (fonts == nullptr) return PRULI_REPORT(kPruliInvalid);
    if (glueSetFontManager(ctx, fonts) != 0) {
      gfxDeleteFonts(fonts);
      return PRULI_REPORT(kPruliInvalid);
    }
  }
  void* math = glueGetMath(ctx);
  if (math != nullptr && gfxGetMathId(math) != id) {
    glueSetMath(ctx, nullptr);
    gfxDeleteMath(math);
    math = nullptr;
  }
  if (math == nullptr) {
    math = glueCreateMath(ctx);
    if (math == nullptr) return PRULI_REPORT(kPruliInvalid);
    if (glueSetMath(ctx, math) != 0) {
      gfxDeleteMath(math);
      return PRULI_REPORT(kPruliInvalid);
    }
  }
  glueLogPrint(__FILE__, __LINE__, 1, nullptr, "Tivro Graphics: %s",
               engine != nullptr ? gfxGetName(engine) : "none");
  return 0;
}

}  // extern "C"
