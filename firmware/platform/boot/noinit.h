#pragma once

// Objects in the crash region (`.noinit`): never cleared by the start-up
// tables, kept across resets until start-up wipes persistent RAM (a new or
// unknown image, see persistent_ram.h).
//
//   VEK_NOINIT_OBJECT(DropBoxRecord, the_box);   // at namespace scope in a .cc
//   ... the_box().field ...
//
// defines `type& accessor()`. The type must be trivially default
// constructible (the object is never constructed: it holds what memory held).
// On the MCU the linker places the object in `.noinit`. On the host the
// objects are laid out in the simulated crash region, which a file keeps
// across runs, in the order in which they are first used; the macro uses each
// object during static construction so that order is the same on every boot
// of one image.

#include <cstddef>
#include <cstdint>
#include <new>
#include <type_traits>

namespace vek::boot::internal {

#if !defined(VEK_MCU)
// The next free bytes of the simulated crash region (fatal when it is full).
void* PlaceInNoinit(size_t size, size_t alignment);

// The bytes at a fixed device address of the crash region, before the ones
// PlaceInNoinit hands out (VEK_NOINIT_FREE_START).
void* PlaceInNoinitAt(uint32_t address, size_t size);

template <typename T>
T& NoinitObjectAt(uint32_t address) {
  static_assert(std::is_trivially_default_constructible_v<T>);
  return *std::launder(static_cast<T*>(PlaceInNoinitAt(address, sizeof(T))));
}

template <typename T>
T& NoinitObject() {
  static_assert(std::is_trivially_default_constructible_v<T>);
  return *std::launder(static_cast<T*>(PlaceInNoinit(sizeof(T), alignof(T))));
}
#endif

}  // namespace vek::boot::internal

#if defined(VEK_MCU)
#define VEK_NOINIT_OBJECT(type, accessor)                              \
  static_assert(std::is_trivially_default_constructible_v<type>);      \
  type& accessor() {                                                   \
    __attribute__((section(".noinit"))) static type vek_noinit_object; \
    return vek_noinit_object;                                          \
  }
#else
#define VEK_NOINIT_OBJECT(type, accessor)                                         \
  type& accessor() {                                                              \
    static type& vek_noinit_object = ::vek::boot::internal::NoinitObject<type>(); \
    return vek_noinit_object;                                                     \
  }                                                                               \
  [[maybe_unused]] static type& vek_noinit_placed_##accessor = accessor()
#endif
