#pragma once

// Stability levels of local binders. The level travels with the binder in
// every parcel (the word after its kind).

#include <android/binder_ibinder.h>

#ifdef __cplusplus
extern "C" {
#endif

enum {
  BINDER_STABILITY_UNDECLARED = 0,
  BINDER_STABILITY_VENDOR = 0x03,
  BINDER_STABILITY_SYSTEM = 0x0c,
  BINDER_STABILITY_VINTF = 0x3f,
};

// Stable across the vendor interface boundary.
void AIBinder_markVintfStability(AIBinder* binder);
// Used only inside the vendor partition.
void AIBinder_markVendorStability(AIBinder* binder);
void AIBinder_markSystemStability(AIBinder* binder);

#ifdef __cplusplus
}
#endif
