#pragma once

// The face of the attribute fuzz target and its seed writer: elements whose
// attributes cover every datatype the text setter parses, read into a view
// of an engine context that holds the engine lock.

#include "event/event_context.h"
#include "glue/glue.h"
#include "pruliapi/pruliapi.h"
#include "svgml/svgml.h"
#include "svgml/svgml_attr.h"
#include "svgml/svgml_fuzz_engine.h"
#include "svgml/svgml_parser.h"

namespace pruliapi_fuzz {

inline constexpr char kFace[] =
    "<svg id='top' width='100' height='100'>"
    "<g id='g' transform='translate(1,2)' ns='n' class='c'/>"
    "<rect id='r' x='1' y='2' width='3' height='4' fill='red' opacity='0.5' stroke-width='2'/>"
    "<text id='t' font-size='12' font-weight='400'>hi</text>"
    "<textArea id='ta' rows='2' baseline='3'/>"
    "<gradientArc id='arc' sweep-angle='10'/>"
    "<rect id='ar'><animate id='anim' attributeName='opacity' dur='2' begin='click' "
    "repeatCount='2'/></rect>"
    "<image id='img' href='a.png'/>"
    "<a id='link' actuate='click'/>"
    "</svg>";
inline constexpr const char* kElements[] = {"top", "g",    "r",  "t",   "ta",
                                            "arc", "anim", "ar", "img", "link"};

// The engine with the face read, inside event processing.
struct Face : svgml_fuzz::Engine {
  svgml* view = nullptr;
  event_context events{};
  Face() {
    events.flags = kEventInEvent;
    glueSetEventContext(ctx, &events);
    view = create_svgml(ctx, "faces/face.svgml", 400, 400, 0, nullptr, nullptr, nullptr, nullptr);
    if (view == nullptr || create_parser(view) != 0) return;
    parse_svgml(view, -1, kFace);
    parse_svgml_finish(view);
    delete_parser(view);
  }
  ~Face() { glueSetEventContext(ctx, nullptr); }
  Face(const Face&) = delete;
  Face& operator=(const Face&) = delete;
};

}  // namespace pruliapi_fuzz
