// Text attributes of elements as both engines read them: the inherited
// font family, size and weight, the text style and the text buffer. On the
// low-power engine layouts come from the peer's text blob only.
#include "text/svgml_text_metrics.h"

#include <math.h>
#include <string.h>

#include "glue/glue.h"
#include "log/log.h"
#include "svgml/svgml.h"
#include "svgml/svgml_attr.h"
#include "svgml/svgml_buffer.h"
#include "svgml/svgml_elem.h"
#include "svgml/svgml_names.h"
#include "svgml/svgml_text_elem.h"
#include "text/shapedtext.h"
#include "text/text_blob.h"

extern "C" void svgml_text_access_function(void) {}

namespace {

constexpr float kDefaultFontSize = 24;

svgelement* ElementAt(svgml* view, uint32_t offset) { return get_svgml_elem(view, offset, 0); }

// The attribute's bytes in the nearest element (from the offset up) that
// has it defined by `defined`.
template <typename Defined>
const uint8_t* Inherited(svgml* view, uint32_t offset, const char* name, Defined defined) {
  uint32_t handle = parse_standard_attribute_type(name, static_cast<int>(strlen(name)));
  for (uint32_t at = offset; at != SVGML_NO_OFFSET;) {
    svgelement* element = ElementAt(view, at);
    if (element == nullptr) return nullptr;
    if (is_existing_attribute(view, element, handle)) {
      uint32_t o = get_attr_offset(view, element, handle, nullptr);
      if (o != SVGML_NO_ATTR_OFFSET) {
        const uint8_t* value = reinterpret_cast<const uint8_t*>(element) + o;
        if (defined(value)) return value;
      }
    }
    at = element->parent;
  }
  return nullptr;
}

bool Undefined16(uint16_t v) { return (v & ~0x4000u) == 0x8000u; }

}  // namespace

extern "C" {

const char* get_svgml_font_family(svgml* view, uint32_t offset) {
  const uint8_t* v = Inherited(view, offset, "font-family", [view](const uint8_t* p) {
    uint16_t id;
    memcpy(&id, p, 2);
    const char* name = id > SVGML_NAME_NONE ? get_svgml_name(view, id) : nullptr;
    return name != nullptr && name[0] != 0;
  });
  if (v == nullptr) return "";
  uint16_t id;
  memcpy(&id, v, 2);
  return get_svgml_name(view, id);
}

float get_svgml_font_size(svgml* view, uint32_t offset) {
  const uint8_t* v = Inherited(view, offset, "font-size", [](const uint8_t* p) {
    float f;
    memcpy(&f, p, 4);
    return !isnan(f);
  });
  if (v == nullptr) return kDefaultFontSize;
  float f;
  memcpy(&f, v, 4);
  return f;
}

int get_svgml_font_weight(svgml* view, uint32_t offset) {
  const uint8_t* v = Inherited(view, offset, "font-weight", [](const uint8_t* p) {
    uint16_t w;
    memcpy(&w, p, 2);
    return !Undefined16(w) && w != 0x3FF;
  });
  if (v == nullptr) return 1023;
  uint16_t w;
  memcpy(&w, v, 2);
  return w;
}

int get_svgml_text_style(uint32_t* low, uint32_t* high, svgml* view, uint32_t offset) {
  if (low == nullptr || high == nullptr) return PRULI_REPORT(kPruliInvalid);
  *low = kDefaultStyleLow;
  *high = kDefaultStyleHigh;
  if (ElementAt(view, offset) == nullptr) {
    *low = *high = 0xffffffffu;
    return PRULI_REPORT(kPruliInvalid);
  }
  uint32_t weight = static_cast<uint32_t>(get_svgml_font_weight(view, offset)) & 1023;
  *low = (*low & ~(1023u << 7)) | (weight << 7);
  return 0;
}

const char* get_svgml_elem_text(svgml* view, uint32_t offset) {
  svgelement* element = ElementAt(view, offset);
  if (element == nullptr) return nullptr;
  uint32_t at = get_text_buffer_offset(element->type & SVGML_ELEM_TYPE_MASK);
  if (at == 0 || at >= element->own_size) return nullptr;
  return reinterpret_cast<const char*>(element) + at;
}

#ifndef VEK_HOST
// The low-power engine shapes nothing: a layout is the one the peer engine
// stored in the blob under the element's id, or none (95).
int create_elem_text_layout(svgml* view, uint32_t offset, textlayout* layout) {
  svgelement* element = view != nullptr ? ElementAt(view, offset) : nullptr;
  auto* blob = view != nullptr ? static_cast<textblob*>(glueGetTextBlob(view->ctx)) : nullptr;
  if (element == nullptr || layout == nullptr || blob == nullptr) return PRULI_REPORT(kPruliInvalid);
  textlayout_init(layout, get_svgml_elem_unique_id_number(view, element));
  return textlayout_get_from_textblob(view->ctx, blob, layout) == 0 ? 0 : kPruliNotSupported;
}

// The peer engine's blob already holds every text.
int textblobutils_add_text(gluecontext*, const char*, const char*, int) { return 0; }
#endif

}  // extern "C"
