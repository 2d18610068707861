#pragma once

// Priorities of the ordered static constructors, in the order they run:
//   __attribute__((init_priority(VEK_INIT_PRIORITY_ALLOCATORS))) Heap heap;
// Objects of one group may use the groups before it. Everything without a
// priority is built after VEK_INIT_PRIORITY_LAST, in link order, and must not
// be needed by the groups.

#define VEK_INIT_PRIORITY_FIRST 101         // vek::boot::FirstStaticConstructor
#define VEK_INIT_PRIORITY_FP_FAST_MODE 102  // floating-point fast mode
#define VEK_INIT_PRIORITY_ALLOCATORS 103
#define VEK_INIT_PRIORITY_GRAPHICS 104  // GPU context on its allocators
#define VEK_INIT_PRIORITY_ML_MODELS 105
#define VEK_INIT_PRIORITY_NANOAPPS 106  // the static nanoapp list
#define VEK_INIT_PRIORITY_COMPOSITION_ROOT 107
#define VEK_INIT_PRIORITY_LAST 108  // vek::boot::LastStaticConstructor
