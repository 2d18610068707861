/*
 * Extends Fill and Same to containers by applying them to the elements, with seeds shifted so that
 * neighbouring elements differ. The templates nest freely, for instance an optional of a vector of
 * records. Overloads for the element types have to be declared before this header is included:
 * argument-dependent lookup searches the namespaces of the arguments, not e2e, and so would not
 * find later ones.
 */
#pragma once

// Arrays, optional values and interfaces of the cross-process tests' values
// (after the element types' overloads, e2e_values.h).

#include <array>
#include <memory>
#include <optional>
#include <vector>

namespace e2e {

// Declared ahead of the definitions so that the templates can call one another in either order, as
// a vector of optionals and an optional of a vector both need.
template <typename T>
void Fill(std::vector<T>* v, int s);
inline void Fill(std::vector<bool>* v, int s);
template <typename T>
void Fill(std::optional<T>* v, int s);
// More specialised than the plain optional overload, so it wins for nullable arrays of nullable
// elements.
template <typename T>
void Fill(std::optional<std::vector<std::optional<T>>>* v, int s);
template <typename T, size_t N>
void Fill(std::array<T, N>* v, int s);
template <typename I>
void Fill(std::shared_ptr<I>* v, int s);

template <typename T>
bool Same(const std::vector<T>& a, const std::vector<T>& b);
inline bool Same(const std::vector<bool>& a, const std::vector<bool>& b) { return a == b; }
template <typename T>
bool Same(const std::optional<T>& a, const std::optional<T>& b);
template <typename T, size_t N>
bool Same(const std::array<T, N>& a, const std::array<T, N>& b);
template <typename I>
bool Same(const std::shared_ptr<I>& a, const std::shared_ptr<I>& b);

template <typename T>
void Fill(std::vector<T>* v, int s) {
  v->clear();
  // Resizing after the clear gives fresh elements. Seed 10 then fills them from 11 and 12.
  v->resize(2);
  Fill(&(*v)[0], s + 1);
  Fill(&(*v)[1], s + 2);
}
// Needs its own overload because the elements of vector<bool> are proxies, with no bool to point
// at.
inline void Fill(std::vector<bool>* v, int s) { *v = {s % 2 == 0, true, false}; }
template <typename T>
void Fill(std::optional<T>* v, int s) {
  v->emplace();
  Fill(&**v, s);
}
// Present, absent and present elements.
template <typename T>
void Fill(std::optional<std::vector<std::optional<T>>>* v, int s) {
  v->emplace();
  (*v)->resize(3);
  (*v)->at(0).emplace();
  Fill(&*(*v)->at(0), s + 1);
  (*v)->at(2).emplace();
  // Element 1 stays empty from the resize and its seed is skipped: seed 10 gives 11, nothing, 13.
  Fill(&*(*v)->at(2), s + 3);
}
template <typename T, size_t N>
void Fill(std::array<T, N>* v, int s) {
  // Starts at the seed itself, unlike the vector: seed 5 with N = 3 gives 5, 6, 7.
  for (size_t i = 0; i < N; ++i) Fill(&(*v)[i], s + static_cast<int>(i));
}
// Interfaces travel as null binders here.
template <typename I>
void Fill(std::shared_ptr<I>* v, int) {
  v->reset();
}

template <typename T>
bool Same(const std::vector<T>& a, const std::vector<T>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (!Same(a[i], b[i])) return false;
  }
  return true;
}
template <typename T>
bool Same(const std::optional<T>& a, const std::optional<T>& b) {
  if (a.has_value() != b.has_value()) return false;
  // Two absent values are equal, and the dereference is reached only when both are present.
  return !a.has_value() || Same(*a, *b);
}
template <typename T, size_t N>
bool Same(const std::array<T, N>& a, const std::array<T, N>& b) {
  for (size_t i = 0; i < N; ++i) {
    if (!Same(a[i], b[i])) return false;
  }
  return true;
}
template <typename I>
bool Same(const std::shared_ptr<I>& a, const std::shared_ptr<I>& b) {
  // Compares presence alone, as the pointers of two processes cannot match.
  return (a == nullptr) == (b == nullptr);
}

// Starts from a value-initialised object, so the result depends on nothing but T and the seed.
template <typename T>
T Expect(int s) {
  T value{};
  Fill(&value, s);
  return value;
}

}  // namespace e2e
