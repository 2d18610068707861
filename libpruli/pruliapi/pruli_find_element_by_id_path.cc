// pruliFindElementByIdPath: an id path ("a/b", "./a", "#a") under a root,
// the root included.
#include "libc/pruli_string.h"
#include "pruliapi/frame.h"
#include "pruliapi/walk.h"
#include "svgml/svgml.h"
#include "svgml/svgml_buffer.h"
#include "svgml/svgml_elem.h"
#include "svgml/svgml_handles.h"

extern "C" void pruli_find_element_by_id_path_function(void) {}

extern "C" {

uint32_t pruliFindElementByIdPath(svgml* view, uint32_t root, const char* path, const char* tag) {
  static constexpr char kFunction[] = "pruliFindElementByIdPath";
  pruliapi::Enter(view, kFunction);
  if (!pruliapi::HasElements(view))
    return PRULI_API_FAIL(kPruliInvalid, pruliapi::kInvalidView, nullptr), 0u;
  if (pruliapi::IsSpecial(root))
    return PRULI_API_FAIL(kPruliInvalid, pruliapi::kElementSpecial, nullptr), 0u;
  if (path == nullptr || path[0] == '\0')
    return PRULI_API_FAIL(kPruliInvalid, "Id path must not be null or empty string", nullptr), 0u;
  uint32_t type = 0;
  if (tag != nullptr && tag[0] != '\0') {
    type = parse_xml_elem_tag_type(tag, pruli_strlen(tag));
    if (type == SVGML_NO_OFFSET) return 0;
  }
  uint32_t start = 0, end = 0;
  if (root != PRULI_NULL_ELEMENT) {
    const svgelement* record = pruliapi::Resolve(view, root, &start);
    if (record == nullptr) return 0;
    end = start + record->subtree_size;
  } else {
    start = view->first_offset;
    end = view->end_offset;
  }
  uint32_t found = find_svgml_elem(view, start, end, 8, type, path);
  return found != SVGML_NO_OFFSET ? pruliapi::TemporaryHandle(view, found) : 0u;
}

}  // extern "C"
