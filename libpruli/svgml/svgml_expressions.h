#pragma once

// Attribute expressions of a view: activating them (each registers the
// trove names it reads, and the view listens to their ids) and applying
// one (its value is evaluated and parsed into its parent's target
// attribute). A failed evaluation leaves the attribute as it was; only an
// expression that evaluates to nothing sets it to undefined.
//
// Engine thread, with the context's lock held.

#include <stdint.h>

#include "svgml/svgml_types.h"
#include "trove/trove.h"

#ifdef __cplusplus
extern "C" {
#endif

// Activates every expression of the view outside `manifest`, `symbol` and
// `mask` subtrees after clearing the view's bindings; 0, 22 or the code of
// the failed activation.
int activate_svgml_expressions(svgml* view);
// Activates the view's expressions, then evaluates each one that holds a
// program into its parent's attribute: for a view built by other means than
// reading its markup (one received from a peer engine), so it follows this
// engine's trove from the values it holds now. 0, or 22 after a failure.
int refresh_svgml_expressions(svgml* view);
// Evaluates the expression into its parent's attribute; with changed ids
// only when one of the expression's ids changed. 0, 22, or the code of
// setting the attribute to undefined.
int set_svgml_element_value_from_expression(svgml* view, svgelement* expression, const trove_id_set* changed,
                                            int text_changed);
// Re-evaluates, in every view from the top down that listens to one of the
// changed ids, the expressions that follow trove changes; 22 after a
// failure.
int propagate_trove_changes_to_svgml_expressions(svgml* view, const trove_id_set* changed);

#ifdef __cplusplus
}
#endif
