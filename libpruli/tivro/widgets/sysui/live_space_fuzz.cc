// Fuzz target: key/value item data into the live space (set data 104), as
// markup and the host send it, then a command that uses the slot and its
// frames.
//
// Input: byte 0 picks the command run afterwards (its value modulo 17), the
// rest is split at NUL bytes into texts taken in pairs; a text that is a
// lone 0x01 byte stands for a null pointer, and byte 1 (when below 0x20) is
// the declared size in bytes.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "event/event_context.h"
#include "event/event_timers.h"
#include "glue/glue.h"
#include "pruliapi/pruliapi.h"
#include "svgml/svgml.h"
#include "svgml/svgml_fuzz_engine.h"
#include "svgml/svgml_parser.h"
#include "text/text_pieces_testing.h"
#include "tivro/widgets/sysui/live_space.h"
#include "tivro/widgets/sysui/live_space_item.h"
#include "tivro/widgets/sysui/live_space_test_face.h"
#include "tivro/widgets/zandrelface/vendor_app.h"
#include "widget/test_widget.h"
#include "widget/widget_protocol.h"

namespace {

struct Engine : svgml_fuzz::Engine {
  svgml* view = nullptr;
  event_context* events = nullptr;
  std::string face = sysui_testing::LiveSpaceFace();
  Engine() {
    glueSetDefaultGraphicsEngine(ctx, 2);
    glueSetGraphicsEngine(ctx, 2);
    text_testing::InstallTextPieces(ctx);
    widget_testing::UseRegistry(ctx);
    events = create_event_context(ctx, nullptr);
    glueSetEventContext(ctx, events);
    if (events != nullptr) events->flags = kEventInEvent;
    view = create_svgml(ctx, "faces/face.svgml", 400, 400, 0, nullptr, nullptr, nullptr, nullptr);
    if (view == nullptr || create_parser(view) != 0) return;
    parse_svgml(view, -1, face.c_str());
    parse_svgml_finish(view);
    delete_parser(view);
    pruliSetCustomEvents(view, tivro_vendor_custom_events_list(),
                         tivro_vendor_custom_events_count());
  }
};

void Load(svgml* view, const pruliwidgetdefinition& definition, const char* id) {
  const uint32_t element = pruliGetElementById(view, 0, id, "*");
  if (element == 0) return;
  definition.callback(view, element, element, 0, PRULI_EVENT_LOAD, 0, 0, 1);
  definition.callback(view, element, element, 0, PRULI_EVENT_LOAD, 0, 0, 2);
  pruliDeleteElementHandle(view, element);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Engine engine;
  if (engine.view == nullptr || size == 0) return 0;
  svgml* view = engine.view;
  for (const char* item : {"item-1", "item-2", "aod-item-1", "aod-item-2"})
    Load(view, gSysUiLiveSpaceItem, item);
  Load(view, gSysUiLiveSpace, "ls");
  const uint32_t ls = pruliGetElementById(view, 0, "ls", "*");
  if (ls == 0) return 0;
  std::vector<char> texts(data + 1, data + size);
  texts.push_back('\0');
  std::vector<const char*> pointers;
  for (size_t at = 0; at < texts.size() - 1 && pointers.size() < 64;) {
    const char* text = texts.data() + at;
    const size_t length = std::strlen(text);
    pointers.push_back(length == 1 && text[0] == '\x01' ? nullptr : text);
    at += length + 1;
  }
  if (pointers.size() % 2 != 0) pointers.push_back("");
  int32_t declared = static_cast<int32_t>(pointers.size() * sizeof(const char*));
  if (size > 1 && data[1] < 0x20) declared = data[1];
  pruliSetWidgetData(view, ls, sysui::kSetDataKeyValue,
                     pointers.empty() ? nullptr : pointers.data(), declared);
  pruliSetElementAttributeValue(view, ls, "SysUI_LiveSpace.command",
                                sysui::LiveSpaceCommandName(data[0] % 17));
  const int64_t start = pruliGetMonotonicTime(view);
  for (int64_t t = 10; t <= 1200; t += 10)
    gSysUiLiveSpace.callback(view, ls, ls, start + t, PRULI_EVENT_TIMER, 0, 0, 0);
  cancel_event_timers(view);
  pruliDeleteElementHandle(view, ls);
  delete_temporary_handles(engine.ctx);
  return 0;
}
