// The sync-image preload of a read view.
#include "svgml/svgml_assets.h"

#include "cache/cache.h"
#include "svgml/svgml.h"
#include "svgml/svgml_attr.h"
#include "svgml/svgml_attr_value.h"
#include "svgml/svgml_handles.h"
#include "svgml/svgml_internal.h"

using namespace svgml_detail;

namespace {

constexpr uint32_t kImageNumber = 16;

// The attribute's printed value into `out`; false when it has none.
bool AttributeText(svgml* view, uint32_t element, const char* name, char* out, int size) {
  uint32_t attribute = parse_standard_attribute_type(name, pruli_strlen(name));
  out[0] = '\0';
  return get_xml_elem_attribute_as_string(view, element, attribute, out, size) == 0 && out[0] != '\0';
}

}  // namespace

extern "C" int preload_svgml_sync_images(svgml* view) {
  if (!IsView(view)) return SVGML_FAIL(kPruliInvalid);
  if ((view->load_flags & SVGML_LOAD_READ_ONLY) != 0) return 0;
  auto* cache = static_cast<cachecontext*>(glueGetCacheContext(view->ctx));
  if (cache == nullptr) return 0;
  for (uint32_t at = view->first_offset; at < view->end_offset;) {
    const svgelement* element = get_svgml_elem(view, at, 0);
    if (element == nullptr || element->own_size == 0) return SVGML_FAIL(kPruliInvalid);
    uint32_t own = element->own_size;
    if ((TagType(element) & 0x3F) == kImageNumber) {
      uint32_t handle = get_xml_elem_handle(view, at);
      if (handle == 0) return SVGML_FAIL(kPruliInvalid);
      char load[16], href[kSvgmlPathSize], path[kSvgmlPathSize];
      bool sync = AttributeText(view, handle, "load", load, sizeof(load)) && pruli_strcmp(load, "sync") == 0 &&
                  AttributeText(view, handle, "href", href, sizeof(href));
      delete_xml_elem_handle(view, handle);
      // An href the path rule refuses (logged there) is left out: the view
      // reads on and shows without the image.
      if (sync && make_svgml_path(view->ctx, view->record->path, href, path, sizeof(path)) == 0) {
        cachefile* file = open_cache_file(cache, path, 0, kCacheOpenLoad);
        if (file != nullptr) close_cache_file(cache, file);
      }
    }
    at += own;
  }
  return 0;
}
