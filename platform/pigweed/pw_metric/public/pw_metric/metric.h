/*
 * Each metric is one 32-bit value behind an untyped base class, so a reader can walk groups
 * without knowing value types while the owner updates through the typed subclass. The lists run
 * through pointers inside the metric and group objects themselves, so no container is needed. A
 * reader starts at global_groups(), follows children(), metrics() and next(), and asks is_float()
 * before choosing as_int() or as_float(). The macros at the end declare the objects and derive the
 * value type from the initial value.
 */
#pragma once

// Metrics: named counters (u32) and gauges (float) kept in named groups.
// Groups may be registered in the global list that the metric service and
// the statistics dump walk.

#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace pw::metric {

class Group;

class Metric {
 public:
  const char* name() const { return name_; }
  bool is_float() const { return is_float_; }
  // Relaxed order makes the single read atomic but orders nothing else: two metrics read in turn
  // need not belong to the same moment.
  uint32_t as_int() const { return __atomic_load_n(&bits_, __ATOMIC_RELAXED); }
  float as_float() const;
  const Metric* next() const { return next_; }

 protected:
  Metric(const char* name, uint32_t value, Group* group);
  Metric(const char* name, float value, Group* group);

  void IncrementInt(uint32_t amount) { __atomic_fetch_add(&bits_, amount, __ATOMIC_RELAXED); }
  // Unsigned arithmetic wraps: taking 1 from 0 leaves 4294967295.
  void DecrementInt(uint32_t amount) { __atomic_fetch_sub(&bits_, amount, __ATOMIC_RELAXED); }
  void SetInt(uint32_t value) { __atomic_store_n(&bits_, value, __ATOMIC_RELAXED); }
  void SetFloat(float value);

 private:
  friend class Group;
  const char* name_;
  bool is_float_;
  uint32_t bits_;
  // There is one link per metric, so a metric can be in only one group's list.
  Metric* next_ = nullptr;
};

// Left undefined, so any type other than the two specialised below fails to compile.
template <typename T>
class TypedMetric;

template <>
class TypedMetric<uint32_t> : public Metric {
 public:
  TypedMetric(const char* name, uint32_t value, Group* group = nullptr)
      : Metric(name, value, group) {}
  // Together with the pointer overload, this lets the four-argument PW_METRIC take a group object
  // or a pointer to one.
  TypedMetric(const char* name, uint32_t value, Group& group) : Metric(name, value, &group) {}
  void Increment(uint32_t amount = 1) { IncrementInt(amount); }
  void Decrement(uint32_t amount = 1) { DecrementInt(amount); }
  void Set(uint32_t value) { SetInt(value); }
  uint32_t value() const { return as_int(); }
};

template <>
class TypedMetric<float> : public Metric {
 public:
  TypedMetric(const char* name, float value, Group* group = nullptr) : Metric(name, value, group) {}
  TypedMetric(const char* name, float value, Group& group) : Metric(name, value, &group) {}
  void Set(float value) { SetFloat(value); }
  float value() const { return as_float(); }
};

class Group {
 public:
  explicit Group(const char* name, bool global = false);
  Group(const char* name, Group& parent);

  const char* name() const { return name_; }
  const Metric* metrics() const { return metrics_; }
  const Group* children() const { return children_; }
  const Group* next() const { return next_; }
  // Adds a metric or a child group (newest first).
  void Add(Metric& metric);
  void Add(Group& child);

 private:
  const char* name_;
  Metric* metrics_ = nullptr;
  Group* children_ = nullptr;
  Group* next_ = nullptr;
};

// The global groups, newest first.
const Group* global_groups();

namespace internal {
// An initial value of 0 (int) gives uint32_t and 1.5 (double) gives float.
template <typename T>
using MetricType = std::conditional_t<std::is_floating_point_v<T>, float, uint32_t>;
}  // namespace internal

}  // namespace pw::metric

#define PW_METRIC_GROUP(variable, name) \
  ::pw::metric::Group variable { name }
#define PW_METRIC_GROUP_GLOBAL(variable, name) \
  ::pw::metric::Group variable { name, true }

// The braces reject narrowing: a constant 0 is accepted for uint32_t, but -1 or a non-constant int
// does not compile.
#define _PW_METRIC_3(variable, name, init)                                                 \
  ::pw::metric::TypedMetric<::pw::metric::internal::MetricType<decltype(init)>> variable { \
    name, init                                                                             \
  }
#define _PW_METRIC_4(group, variable, name, init)                                          \
  ::pw::metric::TypedMetric<::pw::metric::internal::MetricType<decltype(init)>> variable { \
    name, init, group                                                                      \
  }
// Picks the fifth argument. With three user arguments _PW_METRIC_4 lands in _4 and _PW_METRIC_3 in
// macro; a fourth shifts _PW_METRIC_4 into macro. The empty last argument in PW_METRIC leaves
// something for the "..." in the three-argument case.
#define _PW_METRIC_SELECT(_1, _2, _3, _4, macro, ...) macro
// PW_METRIC(variable, "name", init) or PW_METRIC(group, variable, "name", init).
#define PW_METRIC(...) _PW_METRIC_SELECT(__VA_ARGS__, _PW_METRIC_4, _PW_METRIC_3, )(__VA_ARGS__)
