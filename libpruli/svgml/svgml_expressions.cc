/*
 * Walks a view's records for attribute expressions, evaluates them and writes the resulting text
 * into an attribute of the parent element. Activation clears the view's bindings and activates the
 * expressions; evaluation follows, either for a whole view on refresh or for expressions whose
 * trove ids changed. The walks share one walker that goes by record offset, because setting an
 * attribute may move records and leave raw element pointers stale. The step that applies one value
 * therefore holds the parent, and while inspecting also the expression, by handle, and gives those
 * handles back before it returns.
 */
#include "svgml/svgml_expressions.h"

#include "glue/glue.h"
#include "glue/glue_host_bridge.h"
#include "libc/pruli_string.h"
#include "log/log.h"
#include "svgml/svgml.h"
#include "svgml/svgml_anim.h"
#include "svgml/svgml_attr.h"
#include "svgml/svgml_attr_value.h"
#include "svgml/svgml_elem.h"
#include "svgml/svgml_handles.h"
#include "svgml/svgml_inspector.h"
#include "svgml/svgml_internal.h"
#include "svgml/svgml_names.h"
#include "svgml/svgml_text_elem.h"
#include "tvx/tvx.h"

namespace {

using svgml_detail::Read32;
using svgml_detail::TagType;

constexpr uint32_t kTypeManifest = 0x81414;
constexpr uint32_t kTypeTransform = 0x80521;
constexpr uint32_t kTargetAttributeOffset = 28;
constexpr uint32_t kTextAttributeId = 108;
constexpr uint32_t kTextCacheReset = 5;
constexpr int kResultSize = 512;

// These subtrees are passed over whole, so an expression inside one is neither activated nor
// evaluated by the walks here.
bool SkipsSubtree(uint32_t type) {
  return type == kTypeManifest || type == SVGML_TYPE_SYMBOL || type == SVGML_TYPE_MASK;
}

trove_id_set IdsOf(const svgelement* expression) {
  trove_id_set ids;
  pruli_memcpy(&ids, reinterpret_cast<const uint8_t*>(expression) + kTvxExpressionTroveIds, sizeof(ids));
  return ids;
}

// Whether the element's text buffer holds exactly these bytes.
bool HoldsText(const svgelement* element, const char* text, size_t size) {
  const uint32_t at = get_text_buffer_offset(TagType(element));
  // The strict size test leaves room for the terminating NUL read at current[size]. With own_size
  // 200 and the buffer at 180, 20 bytes remain: a text of 19 bytes is compared, one of 20 is
  // refused.
  if (at == 0 || at >= element->own_size || size >= element->own_size - at) return false;
  const char* current = reinterpret_cast<const char*>(element) + at;
  return pruli_memcmp(current, text, static_cast<int>(size)) == 0 && current[size] == '\0';
}

bool HoldsProgram(const svgelement* expression) {
  return svgml_detail::Read16(expression, kTvxExpressionMain) != kTvxNoFunction;
}

// Walks the expression elements of the view outside skipped subtrees.
template <typename Visit>
int ForEachExpression(svgml* view, Visit visit) {
  for (uint32_t at = view->first_offset; at < view->end_offset;) {
    svgelement* element = get_svgml_elem(view, at, 0);
    // A record of size zero would keep the walk at the same offset for ever, so it ends the walk
    // as an error.
    if (element == nullptr || element->own_size == 0) return SVGML_FAIL(kPruliInvalid);
    uint32_t type = TagType(element);
    if (SkipsSubtree(type)) {
      at += element->subtree_size;
      continue;
    }
    if (type == kTypeTransform) {
      int result = visit(at, element);
      if (result != 0) return result;
      // The visit may have set an attribute and moved the records, so the element is fetched again
      // before its size is used for the next step.
      element = get_svgml_elem(view, at, 0);
      if (element == nullptr) return SVGML_FAIL(kPruliInvalid);
    }
    // Stepping by own_size enters the children, so nested expressions are found; a skipped subtree
    // is passed by its subtree_size instead.
    at += element->own_size;
  }
  return 0;
}

}  // namespace

extern "C" {

int activate_svgml_expressions(svgml* view) {
  if (!svgml_detail::IsView(view)) return SVGML_FAIL(kPruliInvalid);
  pruli_memset(&view->record->bindings, 0, sizeof(view->record->bindings));
  return ForEachExpression(view, [view](uint32_t, svgelement* element) {
    // A nonzero result ends the walk, so the expressions after a failing one are not activated.
    int result = tvx::Activate(view, element);
    if (result != 0) PRULI_REPORT(result);
    return result;
  });
}

int refresh_svgml_expressions(svgml* view) {
  if (!svgml_detail::IsView(view)) return SVGML_FAIL(kPruliInvalid);
  // An activation failure is remembered but does not stop the evaluation pass; it is returned at
  // the end even when the evaluations succeed.
  int failed = activate_svgml_expressions(view) != 0 ? kPruliInvalid : 0;
  int result = ForEachExpression(view, [view](uint32_t, svgelement* element) {
    if (!HoldsProgram(element)) return 0;
    // The null id set means no filter: the expression is evaluated whichever ids it reads.
    return set_svgml_element_value_from_expression(view, element, nullptr, 1);
  });
  return result != 0 ? PRULI_REPORT(kPruliInvalid) : failed;
}

namespace {

// Where an expression element stands among its parent's children (0 when
// it is not found there).
uint32_t ExpressionOffset(svgml* view, uint32_t parent_offset, const svgelement* expression) {
  const svgelement* parent = get_svgml_elem_pointer(view, parent_offset);
  if (parent == nullptr) return 0;
  // Goes from one direct child to the next by subtree_size. The match is by address, so the
  // records must not have moved since the caller got its expression pointer.
  for (uint32_t at = parent_offset + parent->own_size; at < parent_offset + parent->subtree_size;) {
    const svgelement* child = get_svgml_elem_pointer(view, at);
    if (child == nullptr || child->subtree_size == 0) return 0;
    if (child == expression) return at;
    at += child->subtree_size;
  }
  return 0;
}

}  // namespace

int set_svgml_element_value_from_expression(svgml* view, svgelement* expression, const trove_id_set* changed,
                                            int text_changed) {
  if (!svgml_detail::IsView(view) || expression == nullptr) return SVGML_FAIL(kPruliInvalid);
  uint32_t attribute = Read32(expression, kTargetAttributeOffset);
  if (attribute == 0) return 0;
  if (changed != nullptr) {
    trove_id_set ids = IdsOf(expression);
    if (!trove_mask_is_any_listened_id_changed(&ids, changed)) return 0;
  }
  // Copied out before the evaluation, so that the later steps work from these values and the
  // handle rather than reading the record again.
  uint32_t parent_offset = expression->parent;
  uint16_t expression_id = expression->id;
  uint32_t parent = get_xml_elem_handle(view, parent_offset);
  if (parent == 0) return SVGML_FAIL(kPruliInvalid);
  char buffer[kResultSize];
  tvx::EvaluateResult evaluated = tvx::Evaluate(view, parent, expression, buffer, sizeof(buffer));
  int result = 0;
  // A text from the name buffer is copied first: setting the attribute may
  // intern names and move that buffer.
  char copy[kResultSize];
  // True when the result was written into the local buffer, which stays put while the attribute is
  // set; such a text needs no copy.
  bool in_pool = evaluated.text.data >= buffer && evaluated.text.data < buffer + sizeof(buffer);
  if (evaluated.text.size > 0 && !in_pool) {
    // One byte is kept for the NUL: 511 bytes fit, 512 are refused as too large. The parent handle
    // is given back on this way out too.
    if (evaluated.text.size >= sizeof(copy)) {
      delete_xml_elem_handle(view, parent);
      return SVGML_FAIL(kPruliTooLarge);
    }
    pruli_memcpy(copy, evaluated.text.data, static_cast<int>(evaluated.text.size));
    copy[evaluated.text.size] = '\0';
    evaluated.text.data = copy;
  }
  if (evaluated.text.size > 0) {
    // A text that stays as it is keeps its layout (on the low-power engine
    // the peer's, which it would otherwise lay out again itself).
    if (text_changed && get_attribute_id(attribute) == kTextAttributeId) {
      svgelement* target = get_svgelem(view, parent, nullptr);
      if (target != nullptr && !HoldsText(target, evaluated.text.data, evaluated.text.size))
        reset_elem_text_cache(view, target, kTextCacheReset);
    }
    // A value the attribute refuses is reported by the setter; the
    // expression itself succeeded.
    const bool inspecting = glueIsEnabled(view->ctx, kGlueFeatureInspector) && is_inspector_enabled(view->ctx);
    // A handle follows the expression when the setter moves the records.
    uint32_t at = inspecting ? ExpressionOffset(view, parent_offset, expression) : 0;
    uint32_t source = at != 0 ? get_xml_elem_handle(view, at) : 0;
    int set = parse_and_set_xml_elem_attribute(view, parent, attribute, evaluated.text.data,
                                               static_cast<int>(evaluated.text.size));
    if (source != 0) {
      uint32_t expression_offset = get_xml_elem_offset(view, source);
      // Both offsets are read again through the handles, since the setter may have moved the
      // records. The inspector is told only when the value was accepted and both records are
      // found.
      if (set == 0 && get_element_record_by_offset(view, get_xml_elem_offset(view, parent), 0) != nullptr &&
          get_element_record_by_offset(view, expression_offset, 0) != nullptr) {
        update_inspector_offset(view, parent, attribute, "Animation", 0, expression_offset);
      }
      delete_xml_elem_handle(view, source);
    }
  } else {
    const char* id = expression_id > SVGML_NAME_NONE ? get_svgml_name(view, expression_id) : nullptr;
    const char* name = get_attr_name_by_handle(attribute, nullptr);
    glueLogPrint(__FILE__, __LINE__, 1, "TVX", "Empty expression result for element '%s' attribute '%s'",
                 id != nullptr ? id : "(NULL)", name != nullptr ? name : "(NULL)");
    // For the three named statuses the result stays 0, so a walk goes on to the next expression. A
    // failure to set the undefined value is returned instead and ends the walk.
    switch (evaluated.status) {
      case kTvxStatusInstructionError:
        glueLogPrint(__FILE__, __LINE__, 3, "TVX", "Error: Instruction error");
        break;
      case kTvxStatusNoMainFunction:
        glueLogPrint(__FILE__, __LINE__, 3, "TVX", "Error: No main function");
        break;
      case kTvxStatusNoBytecode:
        glueLogPrint(__FILE__, __LINE__, 3, "TVX", "Error: No bytecode");
        break;
      default:
        result = set_xml_elem_attribute_to_undefined(view, parent, attribute);
        if (result != 0) PRULI_REPORT(result);
        break;
    }
  }
  delete_xml_elem_handle(view, parent);
  return result;
}

int propagate_trove_changes_to_svgml_expressions(svgml* view, const trove_id_set* changed) {
  if (view == nullptr || changed == nullptr) return 0;
  svgml* top = view;
  while (top->next != nullptr) top = top->next;
  int failed = 0;
  for (svgml* each = top; each != nullptr; each = each->prev) {
    // Each expression tests its own ids: the view's bindings set is also
    // rebuilt from its data-binding names, which leaves expressions out.
    if ((each->view_flags & SVGML_VIEW_BEING_DESTROYED) != 0 || !svgml_detail::IsView(each)) continue;
    int result = ForEachExpression(each, [each, changed](uint32_t, svgelement* element) {
      if (!HoldsProgram(element) || !should_expression_respond_on_trove_signal(element)) return 0;
      return set_svgml_element_value_from_expression(each, element, changed, 1);
    });
    // A failure ends the walk of this view, but the views below it are still visited; the code is
    // kept for the return.
    if (result != 0) failed = PRULI_REPORT(kPruliInvalid);
  }
  return failed;
}

}  // extern "C"
