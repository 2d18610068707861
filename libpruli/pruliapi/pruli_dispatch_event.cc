// pruliDispatchEvent: calls every handler of a sorted table that is
// registered for the element's id.
#include "libc/pruli_string.h"
#include "pruliapi/frame.h"
#include "pruliapi/walk.h"
#include "svgml/svgml_names.h"

extern "C" void pruli_dispatch_event_function(void) {}

namespace {

int Compare(const char* a, const char* b) {
  // Byte order, as the table is sorted.
  const auto* x = reinterpret_cast<const unsigned char*>(a != nullptr ? a : "");
  const auto* y = reinterpret_cast<const unsigned char*>(b != nullptr ? b : "");
  while (*x != 0 && *x == *y) ++x, ++y;
  return static_cast<int>(*x) - static_cast<int>(*y);
}

}  // namespace

extern "C" {

int pruliDispatchEvent(svgml* view, uint32_t element, int32_t event, int64_t value, int32_t a,
                       int32_t b, int32_t c, int32_t d, const pruli_event_handler_entry* table,
                       int count, int reserved) {
  static constexpr char kFunction[] = "pruliDispatchEvent";
  pruliapi::Enter(view, kFunction);
  if (element == PRULI_NULL_ELEMENT)
    return PRULI_API_FAIL(kPruliInvalid, pruliapi::kElementNull, nullptr);
  if (reserved != 0) return PRULI_API_FAIL(kPruliInvalid, "Reserved flag must be 0", nullptr);
  if (table == nullptr || count <= 0) return 0;
  const char* id = pruliGetElementId(view, element);
  if (id == nullptr || id[0] == '\0') return 0;
  int low = 0, high = count - 1, found = -1;
  while (low <= high) {
    int middle = low + (high - low) / 2;
    int order = Compare(table[middle].id, id);
    if (order == 0) {
      found = middle;
      break;
    }
    if (order < 0) {
      low = middle + 1;
    } else {
      high = middle - 1;
    }
  }
  if (found < 0) return 0;
  int first = found;
  while (first > 0 && Compare(table[first - 1].id, id) == 0) --first;
  int last = found;
  while (last + 1 < count && Compare(table[last + 1].id, id) == 0) ++last;
  for (int i = first; i <= last; ++i) {
    if (table[i].handler != nullptr) table[i].handler(view, element, event, value, a, b, c, d);
  }
  return 0;
}

}  // extern "C"
