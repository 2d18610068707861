// A host program over libostel.so: starts the engine as the watch-face host
// does, reads a face with the recording "apiwidget", sends the widget one
// request from the host's entry and prints the view after the frame. The
// widget's handler works on the face's real elements through the public API
// (navigation, attributes, widget data, events), so the printed state shows
// each change.
//
//   pruliapi_face_host <folder>    (the folder becomes the path root)
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "event/event_context.h"
#include "glue/glue.h"
#include "pruliapi/api_test_widget.h"
#include "pruliapi/pruliapi.h"
#include "svgml/svgml.h"
#include "svgml/svgml_buffer.h"
#include "svgml/svgml_names.h"
#include "view/view_lifecycle.h"
#include "view/view_state.h"
#include "widget/widget.h"

namespace {

// Takes one small face through three engine callbacks, at times 1000, 1016 and 1032: the first
// loads it into g_view, the second asks the widget for its value and the third prints the
// attributes. OnRequest handles that value request, edits the elements and collects its findings
// in g_log, which main prints ahead of the final attributes. The order matters because g_view is
// set only by the first callback. Element ids tie the parts together: OnRequest and Print look up
// the ids written in this markup, so a renamed id has to change in all three places.
constexpr char kFace[] =
    "<svg id='face'>"
    "<apiwidget id='w' type='apiwidget'><text id='label'>old</text></apiwidget>"
    "<g id='hands'><rect id='hour' x='1'/><rect id='minute' x='2'/></g>"
    "<rect id='dial' fill='red'/>"
    "</svg>";

// Global because the dispatch handler in OnRequest is a lambda without captures, so it can add its
// line only to something with static storage.
std::string g_log;

// The widget's work on "getvalue": one call of each family on real elements.
void OnRequest(svgml* view, uint32_t widget, int32_t event) {
  if (event != pruliapi_testing::kPublicGetValue) return;
  uint32_t hands = pruliGetElementById(view, 0, "hands", "*");
  g_log +=
      "children of hands: " + std::to_string(pruliGetChildElementCount(view, hands, "*")) + "\n";
  uint32_t minute = pruliGetElementById(view, hands, "minute", "*");
  g_log +=
      "minute inside hands: " + std::to_string(pruliCompareElementPosition(view, hands, minute)) +
      "\n";
  // Moves minute from x='2' to 42, the value Print later reads back through the same attribute
  // name.
  pruliSetElementAttributeValue(view, minute, "x", "42");
  uint32_t dial = pruliGetElementById(view, 0, "dial", "*");
  pruliSetColorAttributeValue(view, dial, pruliGetAttribute(view, dial, "fill"),
                              pruliRGB(view, 0, 0, 255));
  pruliSetWidgetText(view, widget, "label", nullptr, "new");
  g_log += "click is " + std::to_string(pruliGetEventValue(view, "click")) + "\n";

  // The second round of each family.
  uint32_t last = pruliGetLastChildElement(view, hands, "*");
  g_log += std::string("last hand: ") + pruliGetElementId(view, last) + "\n";
  uint32_t hour = pruliFindElementByIdPath(view, 0, "hands/hour", "rect");
  g_log += std::string("before minute: ") +
           pruliGetElementId(view, pruliGetPreviousSiblingElement(view, minute, "*")) + "\n";
  // The typed setter takes the address of a length structure where the plain setters take text;
  // hour starts at x='1' in the markup.
  const pruli_length seven = {0, 0.0f, 7.0f};
  pruliSetAttributeValueWithType(view, hour, "x", "length", &seven);
  const char* text = nullptr;
  int32_t length = 0;
  pruliGetWidgetTextBuffer(view, widget, "label", nullptr, &text, &length);
  // The string is built from pointer and length, so the buffer need not end in a zero byte.
  g_log += "label buffer: " + std::string(text != nullptr ? text : "", length) + " (" +
           pruliGetWidgetType(view, widget) + ")\n";
  // Each entry pairs an element id with its function. The 1 after kHandlers in the dispatch call
  // is the number of entries and must grow with this table.
  static const pruli_event_handler_entry kHandlers[] = {
      {"dial",
       [](svgml* v, uint32_t element, int32_t e, int64_t, int32_t, int32_t, int32_t, int32_t) {
         pruliSetAttributeValue(v, element, pruliGetAttribute(v, element, "opacity"), "0.5");
         g_log += "dispatched " + std::to_string(e) + " to dial\n";
       }},
  };
  pruliDispatchEvent(view, dial, 19, 0, 0, 0, 0, 0, kHandlers, 1, 0);
}

void Print(svgml* view) {
  int printed = 0;
  const char* ids[] = {"w", "label", "minute", "dial", "hour", "dial"};
  for (const char* id : ids) {
    uint32_t element = pruliGetElementById(view, 0, id, "*");
    char text[64] = "";
    // The first letter of the id picks the attribute, and the position separates the two visits to
    // dial: at the first, printed is 3 and fill is read; at the second it is 5, so opacity is
    // read.
    const char* attribute = id[0] == 'l'                   ? "text-buffer"
                            : id[0] == 'm' || id[0] == 'h' ? "x"
                            : id[0] == 'd' && printed > 3  ? "opacity"
                            : id[0] == 'd'                 ? "fill"
                                                           : "id";
    ++printed;
    pruliGetElementAttributeValue(view, element, attribute, text, sizeof(text));
    std::printf("%s %s=%s\n", id, attribute, text);
  }
}

svgml* g_view = nullptr;

// The path is the one main writes below the root folder. A view that cannot be constructed gives
// 22, and main ends the run on a nonzero result.
int Read(gluecontext* ctx, int64_t, void*) {
  g_view = construct_svgml(nullptr, ctx, "/faces/face.svgml", 400, 400, SVGML_LOAD_PERSISTENT,
                           nullptr, nullptr, nullptr, post_event_handler);
  return g_view != nullptr ? read_svgml_view(g_view, kReadInitial) : 22;
}

int Frame(gluecontext*, int64_t, void*) {
  int32_t value = 0;
  int result = pruliGetWidgetValue(g_view, pruliGetElementById(g_view, 0, "w", "*"), &value);
  std::printf("widget value %d (result %d)\n", value, result);
  return result;
}

int PrintState(gluecontext*, int64_t, void*) {
  Print(g_view);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <folder>\n", argv[0]);
    return 2;
  }
  // Set before glueCreate, so the root is in place before the engine opens a path.
  setenv("VEK_SIM_ROOT", argv[1], 1);
  std::string faces = std::string(argv[1]) + "/faces";
  std::system(("mkdir -p '" + faces + "'").c_str());
  // The temporary stream is closed at the end of this statement, so the whole face is on disk
  // before Read loads it.
  std::ofstream(faces + "/face.svgml") << kFace;

  gluecontext* ctx = glueCreate(nullptr);
  if (ctx == nullptr || glue_main_init(ctx, 0, nullptr) != 0) return 1;
  if (pruliRegisterWidgetDefinition(nullptr, &pruliapi_testing::kApiWidget) != 0) {
    std::printf("register failed\n");
  }
  // Installed before the first callback runs, so the handler is in place when Frame sends its
  // request.
  pruliapi_testing::ApiWidget().on_request = OnRequest;
  int64_t now = 1000;
  if (execute_event_callback(ctx, now, Read, nullptr) != 0 || g_view == nullptr) return 1;
  // Only this result becomes the exit status; the result of the printing callback is not used.
  int result = execute_event_callback(ctx, now + 16, Frame, nullptr);
  std::printf("%s", g_log.c_str());
  execute_event_callback(ctx, now + 32, PrintState, nullptr);
  glueCloseEvent(ctx, now + 48);
  glueDelete(ctx);
  return result;
}
