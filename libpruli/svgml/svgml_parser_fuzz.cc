// Markup text from files and peers through the parser, fed in two pieces
// and finished (the buffer must stay consistent), and through the
// reference decoder and the media query evaluator.
#include <android/log_capture.h>

#include <cstddef>
#include <cstdint>

#include "event/event_context.h"
#include "glue/glue.h"
#include "glue/glue_host_bridge.h"
#include "svgml/svgml.h"
#include "svgml/svgml_buffer.h"
#include "svgml/svgml_fuzz_engine.h"
#include "svgml/svgml_handles.h"
#include "svgml/svgml_media.h"
#include "svgml/svgml_parser.h"
#include "svgml/svgml_refs.h"
#include "svgml/svgml_text.h"
#include "widget/test_widget.h"

namespace {

using svgml_fuzz::CheckTree;
using svgml_fuzz::Engine;

// The test widget's attributes are parsed too.
void UseWidgets(gluecontext* ctx) {
  static bool registered = register_widget_definition(ctx, &widget_testing::kTestWidget) == 0;
  if (registered) widget_testing::UseRegistry(ctx);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static vek::android_log::ScopedCapture* mute = new vek::android_log::ScopedCapture(true);
  mute->Clear();
  if (size == 0 || size > 1 << 16) return 0;
  // The references of the text alone, into outputs of every size class.
  char decoded[300];
  int capacity = 1 + data[0] % static_cast<int>(sizeof(decoded) - 1);
  int text_length = static_cast<int>(size - 1 < 20000 ? size - 1 : 20000);
  parse_svgml_string(nullptr, decoded, capacity, reinterpret_cast<const char*>(data) + 1, text_length);
  Engine engine;
  UseWidgets(engine.ctx);
  svgml* view = create_svgml(engine.ctx, "fuzz.svgml", 400, 400, 0, nullptr, nullptr, nullptr, nullptr);
  if (view == nullptr) return 0;
  // The same bytes as a media query.
  evaluate_media_string(view, 0, reinterpret_cast<const char*>(data) + 1, static_cast<int>(size - 1));
  if (create_parser(view) != 0) return 0;
  size_t split = data[0] % size;
  const char* text = reinterpret_cast<const char*>(data) + 1;
  size_t length = size - 1;
  if (split > length) split = length;
  parse_svgml(view, static_cast<int>(split), text);
  parse_svgml(view, static_cast<int>(length - split), text + split);
  parse_svgml_finish(view);
  delete_parser(view);
  CheckTree(view, view->first_offset, view->end_offset);
  // The pass at preload edits the parsed tree once more.
  svgml_preload_finish(view);
  CheckTree(view, view->first_offset, view->end_offset);
  return 0;
}
