// Markup of any kind, parsed, printed and parsed again: nothing faults, and
// a view of plain elements (no instancing, widgets or element text with
// children, which print expanded) reads back to the same elements: the same
// tree of the same types with the same attribute values. Set SVGML_PRINT_FUZZ_REPORT to print a
// mismatch instead of trapping. Only well-formed input (as expat reads it)
// has to read back the same.
#include <expat.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "android/log_capture.h"
#include "svgml/svgml_attr.h"
#include "svgml/svgml_attr_value.h"
#include "svgml/svgml_elem.h"
#include "svgml/svgml_fuzz_engine.h"
#include "svgml/svgml_handles.h"
#include "svgml/svgml_parser.h"
#include "svgml/svgml_print.h"

namespace {

// The elements as text: tree shape, tag types and every attribute's value.
// (The bytes of a text element also hold a capacity that follows how its
// text was written, references or characters.)
std::string Elements(svgml* view) {
  std::string out;
  char value[1024];
  for (uint32_t at = view->first_offset; at < view->end_offset;) {
    svgelement* element = get_svgml_elem(view, at, 0);
    if (element == nullptr || element->own_size == 0) break;
    out += "<" + std::to_string(element->type & SVGML_ELEM_TYPE_MASK) + " " +
           std::to_string(element->subtree_size > element->own_size) + ">";
    uint32_t handle = get_xml_elem_handle(view, at);
    uint32_t handles[256];
    int count = 0;
    get_xml_elem_attribute_handles(view, handle, handles, 256, &count, 1);
    for (int i = 0; i < count; ++i) {
      if (get_attribute_id(handles[i]) == 26) continue;  // data-size is not printed
      value[0] = '\0';
      int result = get_xml_elem_attribute_as_string(view, handle, handles[i], value, sizeof(value));
      out += " " + std::to_string(get_attribute_id(handles[i])) + "=" + (result == 0 ? value : "?");
    }
    out += "\n";
    at += element->own_size;
  }
  return out;
}

// Parses the text into a new view; false when the parser refuses it.
svgml* Read(gluecontext* ctx, const char* path, const char* text, int length) {
  svgml* view = create_svgml(ctx, path, 400, 400, 0, nullptr, nullptr, nullptr, nullptr);
  if (view == nullptr) return nullptr;
  if (create_parser(view) != 0) {
    delete_svgml(view);
    return nullptr;
  }
  int result = parse_svgml(view, length, text);
  int finished = parse_svgml_finish(view);
  delete_parser(view);
  if (result != 0 || finished != 0) {
    delete_svgml(view);
    return nullptr;
  }
  view->state_flags |= SVGML_STATE_LOADED;
  return view;
}

bool ValidUtf8(const uint8_t* p, size_t n) {
  for (size_t i = 0; i < n && p[i] != 0;) {
    uint8_t c = p[i];
    size_t length = c < 0x80                ? 1
                    : c >= 0xC2 && c < 0xE0 ? 2
                    : c >= 0xE0 && c < 0xF0 ? 3
                    : c >= 0xF0 && c < 0xF5 ? 4
                                            : 0;
    if (length == 0 || i + length > n) return false;
    for (size_t k = 1; k < length; ++k) {
      if ((p[i + k] & 0xC0) != 0x80) return false;
    }
    i += length;
  }
  return true;
}

// One svg root holding every element, every element of a kind that prints as it
// was read, and every text whole UTF-8 (markup has no way to write other
// bytes). A view recovered from broken markup with several roots prints as
// a document the reader would not take the same way.
bool Plain(svgml* view) {
  static const char* const kPlain[] = {"svg", "g", "rect", "circle", "line", "path", "text", "style", "section"};
  if (view->first_offset < view->end_offset) {
    svgelement* root = get_svgml_elem(view, view->first_offset, 0);
    if (root == nullptr || view->first_offset + root->subtree_size != view->end_offset) return false;
    uint32_t handle = get_xml_elem_handle(view, view->first_offset);
    const char* tag = handle != 0 ? svgml_elem_type_to_tag_name(view, handle) : nullptr;
    if (tag == nullptr || strcmp(tag, "svg") != 0) return false;
  }
  for (uint32_t at = view->first_offset; at < view->end_offset;) {
    svgelement* element = get_svgml_elem(view, at, 0);
    if (element == nullptr || element->own_size == 0) return false;
    uint32_t handle = get_xml_elem_handle(view, at);
    const char* tag = handle != 0 ? svgml_elem_type_to_tag_name(view, handle) : nullptr;
    bool known = false;
    for (const char* name : kPlain) known = known || (tag != nullptr && strcmp(tag, name) == 0);
    if (!known) return false;
    if (strcmp(tag, "text") == 0) {
      if (element->subtree_size != element->own_size) return false;
      uint32_t text = create_xml_elem_attribute_handle_from_string(view, handle, "text-buffer", 11);
      void* raw = nullptr;
      uint32_t size = 0;
      if (text != 0 && get_xml_elem_attribute(view, handle, text, &raw, &size, nullptr) == 0 && raw != nullptr &&
          !ValidUtf8(static_cast<const uint8_t*>(raw), size)) {
        return false;
      }
    }
    at += element->own_size;
  }
  return true;
}

bool WellFormed(const std::string& input) {
  XML_Parser parser = XML_ParserCreate("UTF-8");
  if (parser == nullptr) return false;
  const bool ok = XML_Parse(parser, input.data(), static_cast<int>(input.size()), 1) == XML_STATUS_OK;
  XML_ParserFree(parser);
  return ok;
}

std::string WithoutNumbers(std::string text) {
  for (size_t at = text.find(" ein='"); at != std::string::npos; at = text.find(" ein='", at)) {
    size_t end = text.find('\'', at + 6);
    if (end == std::string::npos) break;
    text.erase(at, end + 1 - at);
  }
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static vek::android_log::ScopedCapture* mute = new vek::android_log::ScopedCapture(true);
  mute->Clear();
  if (size > 1 << 14) return 0;
  svgml_fuzz::Engine engine;
  std::string input(reinterpret_cast<const char*>(data), size);
  svgml* first = Read(engine.ctx, "fuzz.svgml", input.c_str(), static_cast<int>(input.size()));
  if (first == nullptr) return 0;
  int length = 0;
  char* printed = print_view_to_memory(first, 0, 0, &length);
  if (printed == nullptr) {
    delete_svgml(first);
    return 0;
  }
  // Only well-formed markup need read back the same: what our reader
  // recovers from broken input (raw control characters, bytes outside UTF-8,
  // cut documents) has no well-formed form to print.
  bool plain = WellFormed(input) && Plain(first);
  std::string text = WithoutNumbers(std::string(printed, static_cast<size_t>(length)));
  glueFreeMemory(engine.ctx, printed);
  svgml* second = Read(engine.ctx, "fuzz.svgml", text.c_str(), static_cast<int>(text.size()));
  bool same = !plain || (second != nullptr && Elements(first) == Elements(second));
  std::string report = same ? "" : Elements(first) + "\n" + (second != nullptr ? Elements(second) : "");
  delete_svgml(first);
  if (second != nullptr) delete_svgml(second);
  if (!same) {
    if (getenv("SVGML_PRINT_FUZZ_REPORT") != nullptr) {
      fprintf(stderr, "printed markup does not read back:\n%s\n%s\n%s\n", text.c_str(), report.c_str(), "");
      return 0;
    }
    __builtin_trap();
  }
  return 0;
}
