// Script drawing contexts of canvas elements: recording into a private view
// of ordinary elements, or painting through the canvas inside the
// element's paint event.
#include "svgml/svgml_drawing_context.h"

#include <math.h>

#include "canvas/canvas.h"
#include "canvas/canvas_text.h"
#include "glue/glue.h"
#include "graphics/graphics.h"
#include "libc/pruli_string.h"
#include "log/log.h"
#include "svgml/svgml.h"
#include "svgml/svgml_edit.h"
#include "svgml/svgml_elem.h"
#include "svgml/svgml_elem_setters.h"
#include "svgml/svgml_geometry.h"
#include "svgml/svgml_handles.h"
#include "svgml/svgml_internal.h"
#include "svgml/svgml_names.h"
#include "svgml/svgml_text_elem.h"
#include "text/textlayout.h"

// Gives each canvas element at most one drawing context, kept in a list on the owning view, and
// turns draw calls into output in one of two ways. A context with a private view records: shapes
// are appended as elements under the current parent group, and transforms add nested groups. A
// context whose view is null paints, sending the same calls straight to the canvas and graphics
// objects of the owner. Both ways read the current slot of a small state stack. Painting contexts
// are handed out only for the element last set as the painting one, so that must be set first.
extern "C" void svgml_drawing_context_function(void) {}

using namespace svgml_geometry;

namespace {

constexpr uint32_t kLoadFlags = 0x80;
constexpr int kAllocClass = 11;
constexpr int8_t kCapButt = 68;
constexpr int8_t kCapRound = 69;
constexpr uint32_t kOffFontSize = 84;
constexpr uint32_t kOffFontFamily = 88;
// The offsets follow the transform block: three translation lengths at 0, 12 and 24, the rotation
// at 36 with its angle and three axis words (16 bytes), then the scale at 36 + 16 = 52.
constexpr uint32_t kOffScale = kOffTransform + 52;
constexpr uint32_t kOffRotate = kOffTransform + 36;
constexpr int32_t kPaintPlane = 8191;

// An element is identified by view and offset together. With the initial null view nothing
// matches, because get_drawing_context rejects a null view before it compares.
struct Painting {
  svgml* view;
  uint32_t offset;
};
// The paint event being delivered; one engine thread draws.
Painting g_painting{nullptr, SVGML_NO_OFFSET};

int Fail(int code) { return PRULI_REPORT(code); }

// The index must stay below kDrawingContextStates; push and pop keep it there. The reference names
// a fixed slot, so it stays on the old slot if the index changes afterwards.
svgml_drawing_state& State(svgml_drawing* c) { return c->states[c->index]; }

// Opacity is in 8.8 fixed point, so 256 means 1.0. Whatever is not set below stays zero, including
// the fill colour, the family text and the saved parent handle.
void Defaults(svgml_drawing_state* s) {
  pruli_memset(s, 0, static_cast<int>(sizeof(*s)));
  s->fill_opacity = 256;
  s->line_width = 1;
  s->line_cap = kCapButt;
  s->font_size = 24;
}

// Also hands back the element's offset, which callers use as its identity, since different handles
// can lead to the same element.
bool IsCanvas(svgml* view, uint32_t element, uint32_t* out_offset) {
  const svgelement* e = get_svgelem(view, element, out_offset);
  return e != nullptr && Number(e) == kTypeCanvas;
}

svgml* NewRecording(gluecontext* ctx) {
  svgml* view = create_svgml(ctx, "drawing_context_svgml", 0, 0, kLoadFlags, nullptr, nullptr, nullptr, nullptr);
  // The recording view is edited as while it is read: texts take the room
  // they need.
  if (view != nullptr) view->state_flags |= SVGML_STATE_READING | SVGML_STATE_EDITABLE;
  return view;
}

// Writes a whole length, with the value first and the two other members zero. The copy avoids any
// alignment or aliasing demand on the byte offset into the record.
void WriteLength(svgelement* e, uint32_t at, float v) {
  const svgml_length l{v, 0, 0};
  __builtin_memcpy(reinterpret_cast<uint8_t*>(e) + at, &l, sizeof(l));
}

void WriteFloat(svgelement* e, uint32_t at, float v) { __builtin_memcpy(reinterpret_cast<uint8_t*>(e) + at, &v, 4); }

void WriteFill(svgelement* e, const svgml_drawing_state& s) {
  svgml_detail::Write32(e, kOffFill, s.fill_color);
  svgml_detail::Write16(e, kOffFillOpacity, static_cast<uint16_t>(s.fill_opacity));
}

// Appends an element of the tag under the current parent; its temporary
// handle (0 on failure).
uint32_t Append(svgml_drawing* c, const char* tag) {
  // An unknown tag and a failed append both come out as 0, so callers can't tell them apart and
  // report both as lack of memory.
  uint32_t type = parse_xml_elem_tag_type(tag, pruli_strlen(tag));
  return type == 0 ? 0 : append_xml_elem_to_svgml_buffer(c->base.view, c->parent, type);
}

// Runs the fill of a new record and releases the handle.
template <typename Fill>
int Record(svgml_drawing* c, const char* tag, Fill fill) {
  // The handle is needed only while the record is filled in. It is released even if the fill
  // fails, and the fill's result is what the caller gets.
  uint32_t handle = Append(c, tag);
  if (handle == 0) return Fail(kPruliNoMemory);
  svgelement* e = get_svgelem(c->base.view, handle, nullptr);
  int result = e != nullptr ? fill(handle, e) : Fail(kPruliInvalid);
  delete_xml_elem_handle(c->base.view, handle);
  return result;
}

CanvasPaint PaintOf(const svgml_drawing_state& s) {
  CanvasPaint p = canvas_inherited_paint();
  p.display = kCanvasInline;
  p.visibility = kCanvasVisible;
  p.opacity = p.brightness = CANVAS_FIXED_ONE;
  p.fill_color = s.fill_color;
  // The state holds 8.8 and the canvas takes 16.16, hence the factor 256: an opacity of 0.5 is 128
  // in the state and 32768 here.
  p.fill_opacity = static_cast<int32_t>(s.fill_opacity) * 256;
  p.stroke_color = CANVAS_COLOR_NONE;
  p.cap = kCanvasButt;
  p.paint_order = kCanvasUndefinedKeyword;
  return p;
}

CanvasLength At(float v) { return CanvasLength{v, 0, 0}; }

void* CanvasOf(svgml_drawing* c) { return glueGetCanvas(c->owner->ctx); }

// A g under the current parent that becomes the current parent, with its
// transform written by `fill`.
template <typename Fill>
int OwnerGroup(svgml_drawing* c, Fill fill) {
  // Successive transforms nest: a translate followed by a scale gives a g with the translation
  // that holds a g with the scale, and later shapes go into the inner one.
  uint32_t group = Append(c, "g");
  if (group == 0) return Fail(kPruliNoMemory);
  svgelement* e = get_svgelem(c->base.view, group, nullptr);
  if (e == nullptr) return Fail(kPruliInvalid);
  fill(e);
  // The temporary handle from the append is exchanged for a persistent one, because the parent has
  // to stay valid over many later calls.
  uint32_t parent = promote_to_persistent_xml_elem_handle(c->base.view, group);
  if (parent == 0) return Fail(kPruliNoMemory);
  // The group nests in the previous owner, whose handle is no longer needed.
  if (c->parent != 0) delete_xml_elem_handle(c->base.view, c->parent);
  c->parent = parent;
  return 0;
}

// A transformation: on the graphics matrix while painting, else as a new
// owner g whose transform `record` writes.
template <typename Paint, typename Fill>
int Transform(svgml_drawing* c, Paint paint, Fill record) {
  if (c == nullptr) return Fail(kPruliInvalid);
  // A null view is the mark of a painting context throughout; there the change goes to the live
  // matrix and no element is created.
  if (c->base.view == nullptr) {
    void* graphics = glueGetGraphics(c->owner->ctx);
    return graphics == nullptr ? Fail(kPruliInvalid) : paint(graphics);
  }
  return OwnerGroup(c, record);
}

}  // namespace

extern "C" {

// Painting contexts can be obtained only for this pair. Setting a null view shuts them off, as no
// request can then match.
int set_svgml_painting_element(svgml* view, uint32_t offset) {
  g_painting = Painting{view, offset};
  return 0;
}

svgml_drawing* get_drawing_context(svgml* view, uint32_t element, int paint) {
  uint32_t offset = 0;
  if (view == nullptr || !IsCanvas(view, element, &offset)) return Fail(kPruliInvalid), nullptr;
  // Painting is refused unless this very element is the one being painted, even if a painting
  // context for it already exists in the list.
  if (paint != 0 && (g_painting.view != view || g_painting.offset != offset)) return Fail(kPruliInvalid), nullptr;
  for (svgml_drawing_context* d = view->record->drawing_contexts; d != nullptr; d = d->next) {
    // The stored handle is resolved again on each lookup, so the match follows the element even if
    // its offset has changed since the context was made.
    if (get_xml_elem_offset(view, d->element) != offset) continue;
    // The list links point at the base member, so this cast relies on base being at the very start
    // of svgml_drawing.
    auto* c = reinterpret_cast<svgml_drawing*>(d);
    // A context keeps its kind: asking for a recording one where a painting one exists, or the
    // reverse, fails instead of converting it.
    if ((paint != 0) != (c->base.view == nullptr)) return Fail(kPruliInvalid), nullptr;
    return c;
  }
  auto* c = static_cast<svgml_drawing*>(glueAllocMemory(view->ctx, kAllocClass, sizeof(svgml_drawing)));
  if (c == nullptr) return Fail(kPruliNoMemory), nullptr;
  pruli_memset(c, 0, static_cast<int>(sizeof(*c)));
  c->owner = view;
  // The handle is made persistent because the context outlives this call and is found again
  // through it.
  c->base.element = promote_to_persistent_xml_elem_handle(view, get_xml_elem_handle(view, offset));
  for (svgml_drawing_state& s : c->states) Defaults(&s);
  // Only recording contexts get a view; for painting it stays null from the clearing above. On
  // failure the element handle and the memory are given back, and nothing has been linked yet.
  if (paint == 0 && (c->base.view = NewRecording(view->ctx)) == nullptr) {
    if (c->base.element != 0) delete_xml_elem_handle(view, c->base.element);
    glueFreeMemory(view->ctx, c);
    return Fail(kPruliNoMemory), nullptr;
  }
  c->base.next = view->record->drawing_contexts;
  view->record->drawing_contexts = &c->base;
  return c;
}

int drawing_context_reset(svgml_drawing* c) {
  if (c == nullptr) return Fail(kPruliInvalid);
  // The parent and saved handles belong to the recording view, so they are released before that
  // view is deleted.
  if (c->parent != 0) delete_xml_elem_handle(c->base.view, c->parent);
  // Every slot is searched, since each pushed level may hold the handle of the group that was
  // current before it.
  for (svgml_drawing_state& s : c->states) {
    if (s.saved_parent != 0 && c->base.view != nullptr) delete_xml_elem_handle(c->base.view, s.saved_parent);
    s.saved_parent = 0;
  }
  c->parent = 0;
  if (c->base.view != nullptr) {
    int result = delete_svgml(c->base.view);
    // Cleared before the result is checked, so that a failed deletion doesn't leave a pointer to
    // the old view behind.
    c->base.view = nullptr;
    if (result != 0) return result;
  }
  c->base.view = NewRecording(c->owner->ctx);
  if (c->base.view == nullptr) return Fail(kPruliNoMemory);
  State(c).font_family = 0;
  return 0;
}

// A null context also gives 0, so 0 alone does not prove that the context is recording.
int drawing_context_is_paint(const svgml_drawing* c) { return c != nullptr && c->base.view == nullptr ? 1 : 0; }

int drawing_context_set_fill_opacity(svgml_drawing* c, float opacity) {
  if (c == nullptr) return Fail(kPruliInvalid);
  // As a 16.16 value first (out of range and NaN: the undefined word); the
  // undefined and inherit words keep their 16-bit keywords, any other value
  // goes to 8.8 with truncation toward zero.
  const float scaled = opacity * 65536.0f;
  // The range test comes before the cast because converting an out-of-range float or NaN to an
  // integer is undefined; NaN fails both comparisons. For 0.5 the value is 32768, which the
  // division below turns into 128.
  const int32_t fixed = scaled >= -2147483648.0f && scaled < 2147483648.0f ? static_cast<int32_t>(scaled)
                                                                           : static_cast<int32_t>(0x80000000u);
  State(c).fill_opacity = fixed == static_cast<int32_t>(0x80000000u)   ? int16_t{-32768}
                          : fixed == static_cast<int32_t>(0xC0000000u) ? int16_t{-16384}
                                                                       : static_cast<int16_t>(fixed / 256);
  return 0;
}

int drawing_context_fill_rect(svgml_drawing* c, float x, float y, float rx, float ry, float width, float height) {
  if (c == nullptr) return Fail(kPruliInvalid);
  const svgml_drawing_state& s = State(c);
  if (c->base.view == nullptr) {
    void* canvas = CanvasOf(c);
    if (canvas == nullptr) return Fail(kPruliInvalid);
    CanvasPaint p = PaintOf(s);
    // The canvas call takes the size before the corner radii, while this function and the record
    // have the radii first; keep the orders apart when editing.
    return draw_canvas_rect(canvas, kPaintPlane, 0, At(x), At(y), At(width), At(height), At(rx), At(ry), &p);
  }
  return Record(c, "rect", [&](uint32_t, svgelement* e) {
    WriteLength(e, kOffShape0, x);
    WriteLength(e, kOffShape1, y);
    WriteLength(e, kOffShape2, rx);
    WriteLength(e, kOffShape3, ry);
    WriteLength(e, kOffRectWidth, width);
    WriteLength(e, kOffRectHeight, height);
    WriteFill(e, s);
    return 0;
  });
}

int drawing_context_fill_circle(svgml_drawing* c, float cx, float cy, float r) {
  if (c == nullptr) return Fail(kPruliInvalid);
  const svgml_drawing_state& s = State(c);
  if (c->base.view == nullptr) {
    void* canvas = CanvasOf(c);
    if (canvas == nullptr) return Fail(kPruliInvalid);
    CanvasPaint p = PaintOf(s);
    return draw_canvas_circle(canvas, kPaintPlane, 0, At(cx), At(cy), At(r), &p);
  }
  return Record(c, "circle", [&](uint32_t, svgelement* e) {
    WriteLength(e, kOffShape0, cx);
    WriteLength(e, kOffShape1, cy);
    WriteLength(e, kOffShape2, r);
    WriteFill(e, s);
    return 0;
  });
}

int drawing_context_draw_line(svgml_drawing* c, float x1, float y1, float x2, float y2) {
  if (c == nullptr) return Fail(kPruliInvalid);
  const svgml_drawing_state& s = State(c);
  if (c->base.view == nullptr) {
    void* canvas = CanvasOf(c);
    if (canvas == nullptr) return Fail(kPruliInvalid);
    CanvasPaint p = PaintOf(s);
    p.stroke_width = At(s.line_width);
    // Only the round cap is passed on as such (0x45 is 69, the value of kCapRound); any other
    // stored cap is painted as butt.
    p.cap = s.line_cap == kCapRound ? 0x45 : kCanvasButt;
    return draw_canvas_line(canvas, kPaintPlane, 0, At(x1), At(y1), At(x2), At(y2), &p, 1);
  }
  return Record(c, "line", [&](uint32_t, svgelement* e) {
    WriteLength(e, kOffShape0, x1);
    WriteLength(e, kOffShape1, y1);
    WriteLength(e, kOffShape2, x2);
    WriteLength(e, kOffShape3, y2);
    // The line's colour comes from the fill colour and opacity in both modes; the state has no
    // separate stroke colour in use here.
    WriteFill(e, s);
    WriteLength(e, kOffStrokeWidth, s.line_width);
    svgml_detail::Write8(e, kOffLinecap, static_cast<uint8_t>(s.line_cap));
    return 0;
  });
}

int drawing_context_draw_arc(svgml_drawing* c, float x, float y, float width, float height, float start, float sweep) {
  if (c == nullptr) return Fail(kPruliInvalid);
  const svgml_drawing_state& s = State(c);
  if (c->base.view == nullptr) {
    void* canvas = CanvasOf(c);
    if (canvas == nullptr) return Fail(kPruliInvalid);
    CanvasPaint p = PaintOf(s);
    return draw_canvas_arc(canvas, kPaintPlane, 0, At(x), At(y), At(width), At(height), At(s.line_width), kCanvasInside,
                           At(start), sweep, &p);
  }
  return Record(c, "arc", [&](uint32_t, svgelement* e) {
    WriteLength(e, kOffShape0, x);
    WriteLength(e, kOffShape1, y);
    WriteLength(e, kOffShape2, width);
    WriteLength(e, kOffShape3, height);
    // The current line width becomes the thickness of the arc in both modes. The start is stored
    // as a length, but the sweep as a bare float.
    WriteLength(e, kOffArcWidth, s.line_width);
    WriteLength(e, kOffArcStart, start);
    WriteFloat(e, kOffArcSweep, sweep);
    WriteFill(e, s);
    return 0;
  });
}

int drawing_context_draw_image(svgml_drawing* c, const char* path, float x, float y, float width, float height) {
  if (c == nullptr || path == nullptr) return Fail(kPruliInvalid);
  const svgml_drawing_state& s = State(c);
  if (c->base.view == nullptr) {
    void* canvas = CanvasOf(c);
    void* graphics = glueGetGraphics(c->owner->ctx);
    const CanvasContext* area = canvas != nullptr ? get_canvas_context(canvas) : nullptr;
    if (area == nullptr || graphics == nullptr) return Fail(kPruliInvalid);
    // The image is sized by scaling the canvas area: with an area 200 wide and a width of 50, sx
    // is 0.25. An area side of zero or less gives a factor of 1, which avoids dividing by zero.
    float sx = area->width > 0 ? width / area->width : 1, sy = area->height > 0 ? height / area->height : 1;
    int result = push_canvas_context(canvas);
    if (result != 0) return result;
    set_graphics_translation(graphics, x, y, 0);
    set_graphics_scale(graphics, sx, sy, 1);
    set_canvas_color(canvas, kCanvasUndefinedKeyword, kCanvasUndefinedKeyword, CANVAS_UNDEFINED, CANVAS_UNDEFINED,
                     s.fill_color, static_cast<int32_t>(s.fill_opacity) * 256);
    result = draw_canvas_image(canvas, kPaintPlane, 0, 1, path, 0, 0, 0, 0, nullptr);
    // The pop runs even if drawing failed, to balance the push; the drawing error takes precedence
    // over an error from the pop.
    int popped = pop_canvas_context(canvas);
    return result != 0 ? result : popped;
  }
  return Record(c, "image", [&](uint32_t, svgelement* e) {
    WriteLength(e, kOffShape0, x);
    WriteLength(e, kOffShape1, y);
    WriteLength(e, kOffShape2, width);
    WriteLength(e, kOffShape3, height);
    WriteFill(e, s);
    // The reference is cut to the record's 127 characters.
    char* href = reinterpret_cast<char*>(e) + kOffImageHref;
    pruli_strlcpy(href, path, static_cast<int>(kImageHrefSize));
    return 0;
  });
}

int drawing_context_draw_text(svgml_drawing* c, const char* text, float x, float y) {
  if (c == nullptr || text == nullptr) return Fail(kPruliInvalid);
  const svgml_drawing_state& s = State(c);
  int length = pruli_strlen(text);
  if (c->base.view == nullptr) {
    void* canvas = CanvasOf(c);
    if (canvas == nullptr) return Fail(kPruliInvalid);
    gluecontext* ctx = c->owner->ctx;
    textlayoutspec spec;
    int result =
        set_text_layout_specification(&spec, text, length, s.family[0] != '\0' ? s.family : nullptr, s.font_size, NAN,
                                      NAN, kSpecUnsetShort, kCanvasDefaultStyle, kCanvasDefaultStyle2, 0, 87,
                                      kSpecUnsetInt, kSpecUnsetInt, kSpecUnsetShort, kSpecUnsetShort, 1, 86);
    textlayout layout;
    textlayout_init(&layout, 1);
    textspan span{};
    // One span covers the whole text, so its length must equal the one given to the specification,
    // and the paint span below repeats it.
    span.length = static_cast<uint16_t>(length);
    if (result == 0) result = textlayout_layout_text(ctx, &layout, &spec, 1, &span);
    if (result == 0) {
      CanvasTextSpan paint{};
      paint.length = static_cast<int16_t>(length);
      paint.next = -1;
      // As a 16-bit value 0x8000 is -32768, the same undefined keyword that the fill opacity uses.
      // The fill opacity itself is passed in 8.8, without the factor PaintOf applies.
      paint.brightness = paint.opacity = paint.stroke_opacity = static_cast<int16_t>(0x8000);
      paint.fill_opacity = s.fill_opacity;
      paint.fill_color = s.fill_color;
      paint.stroke_color = CANVAS_COLOR_NONE;
      paint.stroke_flags = 1;
      paint.cap = paint.paint_order = kCanvasUndefinedKeyword;
      const CanvasLength none{0, 0, kCanvasLengthAbsent};
      result = draw_canvas_shaped_text(canvas, static_cast<gfxfontmanager*>(glueGetFontManager(ctx)), kPaintPlane, 0,
                                       At(x), At(y), none, none, none, none, none, kCanvasInline, CANVAS_FIXED_ONE,
                                       nullptr, kCanvasStart, kCanvasUndefinedKeyword, 1, &paint, &layout);
    }
    // Reached on failure as well, so whatever the layout holds is released on every path after its
    // init.
    textlayout_reset(ctx, &layout);
    return result;
  }
  return Record(c, "text", [&](uint32_t handle, svgelement*) {
    int result = set_text_buffer_attribute(c->base.view, handle, text, length, 0, nullptr);
    // A too-large result is tolerated: the element still gets its position, fill and font.
    if (result != 0 && result != kPruliTooLarge) return result;
    // Storing the text can make room in the buffer, so the element is looked up again by handle
    // and the pointer passed to the fill is left unused.
    svgelement* e = get_svgelem(c->base.view, handle, nullptr);
    if (e == nullptr) return Fail(kPruliInvalid);
    WriteLength(e, kOffTextX, x);
    WriteLength(e, kOffTextY, y);
    WriteFill(e, s);
    // A recording keeps the 16-bit font_family value, whereas painting uses the family text of the
    // state; the two must be kept in step by whoever sets the font.
    svgml_detail::Write16(e, kOffFontFamily, s.font_family);
    WriteFloat(e, kOffFontSize, s.font_size);
    return 0;
  });
}

int drawing_context_draw_texture(svgml_drawing*) { return 0; }

int drawing_context_push_state(svgml_drawing* c) {
  if (c == nullptr) return Fail(kPruliInvalid);
  // The top slot must exist before anything is changed, since the copy below writes to index + 1.
  if (c->index >= kDrawingContextStates - 1) return Fail(kPruliNoMemory);
  svgml_drawing_state& s = State(c);
  if (c->base.view != nullptr) {
    // The state group: everything up to the restore lies inside it.
    uint32_t before = c->parent;
    uint32_t group = Append(c, "g");
    if (group == 0) return Fail(kPruliNoMemory);
    c->parent = promote_to_persistent_xml_elem_handle(c->base.view, group);
    // The previous parent is kept, not released as in OwnerGroup, because the matching pop makes
    // it current again. Transforms made in between replace only the newer handle.
    s.saved_parent = before;
  } else {
    void* graphics = glueGetGraphics(c->owner->ctx);
    if (graphics == nullptr) return Fail(kPruliInvalid);
    get_graphics_matrix(graphics, &s.matrix);
  }
  c->states[c->index + 1] = s;
  // The handle is owned by the lower slot alone. Left in the copy, it would be released twice by a
  // reset.
  c->states[c->index + 1].saved_parent = 0;
  ++c->index;
  return 0;
}

int drawing_context_pop_state(svgml_drawing* c) {
  if (c == nullptr) return Fail(kPruliInvalid);
  // Popping with nothing pushed is accepted and changes nothing.
  if (c->index == 0) return 0;
  --c->index;
  svgml_drawing_state& s = State(c);
  if (c->base.view != nullptr) {
    // Only the innermost group's handle is released; the outer handles were already dropped as
    // transforms nested. Later shapes then land beside the state group, outside its transforms.
    if (c->parent != 0) delete_xml_elem_handle(c->base.view, c->parent);
    c->parent = s.saved_parent;
    s.saved_parent = 0;
  } else {
    void* graphics = glueGetGraphics(c->owner->ctx);
    if (graphics == nullptr) return Fail(kPruliInvalid);
    // Colour, font and line settings return simply by lowering the index; the live matrix lies
    // outside the slots and has to be put back from the copy taken at the push.
    set_graphics_matrix(graphics, &s.matrix);
  }
  return 0;
}

int drawing_context_translate(svgml_drawing* c, float x, float y) {
  return Transform(
      c, [&](void* graphics) { return set_graphics_translation(graphics, x, y, 0); },
      [&](svgelement* e) {
        WriteLength(e, kOffTransform, x);
        WriteLength(e, kOffTransform + 12, y);
        WriteLength(e, kOffTransform + 24, 0);
      });
}

int drawing_context_rotate(svgml_drawing* c, float degrees) {
  return Transform(
      c, [&](void* graphics) { return set_graphics_rotation(graphics, degrees, 0, 0, 1); },
      [&](svgelement* e) {
        // The angle is 16.16 degrees, so 90 becomes 5898240. The axis words after it are 0, 0 and
        // 1.0 (0x10000), matching the z axis given to the graphics call.
        set_svgml_group_rotation(e, static_cast<int32_t>(lroundf(degrees * 65536.0f)));
        svgml_detail::Write32(e, kOffRotate + 4, 0);
        svgml_detail::Write32(e, kOffRotate + 8, 0);
        svgml_detail::Write32(e, kOffRotate + 12, 0x10000u);
      });
}

int drawing_context_scale(svgml_drawing* c, float x, float y) {
  return Transform(
      c, [&](void* graphics) { return set_graphics_scale(graphics, x, y, 1); },
      [&](svgelement* e) {
        // Scale factors are 16.16 words, not lengths, and are rounded: 1.5 is stored as 98304.
        // They are 4 bytes apart, unlike the 12 of the translation.
        svgml_detail::Write32(e, kOffScale, static_cast<uint32_t>(lroundf(x * 65536.0f)));
        svgml_detail::Write32(e, kOffScale + 4, static_cast<uint32_t>(lroundf(y * 65536.0f)));
      });
}

// The low 16 bits of each result repeat the code that was given. An unknown code gives 0 without a
// report, while a null pointer gives 0 and reports an error.
uint32_t get_texture_format(const uint32_t* code) {
  if (code == nullptr) return Fail(kPruliInvalid), 0;
  switch (*code) {
    case 0x8888:
      return 0x208888;
    case 0x565:
      return 0x100565;
    case 8:
      return 0x80008;
    default:
      return 0;
  }
}

}  // extern "C"
