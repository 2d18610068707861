// Fuzz target: data from a watch data source into a complication, as the
// host and applications send it (setdata kind 103, the 244-byte record, and
// kind 104, a list of key/value texts).
//
// Input: byte 0 picks the kind (bit 0 clear: 103, set: 104). For kind 103
// the rest is the record and its length the declared size (so sizes other
// than 244 reach the check). For kind 104 the rest is split at NUL bytes
// into texts taken in pairs; a text that is a lone 0x01 byte stands for a
// null pointer, and byte 1 (when present) is the declared size in bytes.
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
#include "widget/test_widget.h"
#include "widget/widget_complication.h"
#include "widget/widget_protocol.h"

namespace {

constexpr char kFace[] =
    "<svg id='top'><Complication id='c' type='Complication' class='align-progress x'>"
    "<text id='title'>t</text><text id='comp-text'>t</text><text id='text-min'/><text id='text-rating'/>"
    "<image id='image'/><image id='image-ambient'/><g id='segments'><gradientArc/><gradientArc/>"
    "<gradientArc/></g><circle id='start-cap'/><path id='background-arc'/><text id='widget-version'/>"
    "<animate id='text-expression'/></Complication></svg>";

struct Engine : svgml_fuzz::Engine {
  svgml* view = nullptr;
  event_context* events = nullptr;
  Engine() {
    widget_testing::UseRegistry(ctx);
    bind_builtin_widgets();
    events = create_event_context(ctx, nullptr);
    glueSetEventContext(ctx, events);
    if (events != nullptr) events->flags = kEventInEvent;
    view = create_svgml(ctx, "faces/face.svgml", 400, 400, 0, nullptr, nullptr, nullptr, nullptr);
    if (view == nullptr || create_parser(view) != 0) return;
    parse_svgml(view, -1, kFace);
    parse_svgml_finish(view);
    delete_parser(view);
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Engine engine;
  if (engine.view == nullptr || size == 0) return 0;
  svgml* view = engine.view;
  uint32_t element = pruliGetElementById(view, 0, "c", "*");
  if (element == 0) return 0;
  pruliComplication.callback(view, element, element, 0, PRULI_EVENT_LOAD, 0, 0, 1);
  pruliComplication.callback(view, element, element, 0, PRULI_EVENT_LOAD, 0, 0, 2);
  if ((data[0] & 1) == 0) {
    std::vector<uint8_t> record(data + 1, data + size);
    pruliSetWidgetData(view, element, pruli_widgets::kSetDataRecord, record.empty() ? nullptr : record.data(),
                       static_cast<int32_t>(record.size()));
  } else {
    std::vector<char> texts(data + 1, data + size);
    texts.push_back('\0');
    std::vector<const char*> pointers;
    for (size_t at = 0; at < texts.size() - 1 && pointers.size() < 64;) {
      const char* text = texts.data() + at;
      size_t length = std::strlen(text);
      pointers.push_back(length == 1 && text[0] == '\x01' ? nullptr : text);
      at += length + 1;
    }
    if (pointers.size() % 2 != 0) pointers.push_back("");
    int32_t declared = static_cast<int32_t>(pointers.size() * sizeof(const char*));
    if (size > 1 && data[1] < 0x20) declared = data[1];
    pruliSetWidgetData(view, element, pruli_widgets::kSetDataKeyValues, pointers.empty() ? nullptr : pointers.data(),
                       declared);
  }
  // The validity check the record armed.
  pruliComplication.callback(view, element, element, 0, PRULI_EVENT_TIMER, 0, 0, pruli_widgets::kValidityTimerData);
  cancel_event_timers(view);
  delete_temporary_handles(engine.ctx);
  return 0;
}
