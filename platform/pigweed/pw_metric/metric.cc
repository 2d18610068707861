/*
 * Keeps each metric as a 32-bit word, a float by its bit pattern, and links metrics and groups
 * through pointers inside the objects, without allocating. Insertion is at the head, so a walk
 * meets the newest first.
 */
#include "pw_metric/metric.h"

#include <cstring>

namespace pw::metric {
namespace {

Group*& GlobalHead() {
  // Null before any constructor runs, so groups in other files can register during static
  // initialisation.
  static Group* head = nullptr;
  return head;
}

uint32_t FloatBits(float value) {
  uint32_t bits;
  std::memcpy(&bits, &value, sizeof(bits));
  return bits;
}

}  // namespace

Metric::Metric(const char* name, uint32_t value, Group* group)
    : name_(name), is_float_(false), bits_(value) {
  if (group != nullptr) group->Add(*this);
}

Metric::Metric(const char* name, float value, Group* group)
    : name_(name), is_float_(true), bits_(FloatBits(value)) {
  if (group != nullptr) group->Add(*this);
}

float Metric::as_float() const {
  uint32_t bits = __atomic_load_n(&bits_, __ATOMIC_RELAXED);
  float value;
  std::memcpy(&value, &bits, sizeof(value));
  return value;
}

void Metric::SetFloat(float value) { __atomic_store_n(&bits_, FloatBits(value), __ATOMIC_RELAXED); }

Group::Group(const char* name, bool global) : name_(name) {
  if (global) {
    next_ = GlobalHead();
    GlobalHead() = this;
  }
}

Group::Group(const char* name, Group& parent) : name_(name) { parent.Add(*this); }

void Group::Add(Metric& metric) {
  metric.next_ = metrics_;
  metrics_ = &metric;
}

void Group::Add(Group& child) {
  // The global list uses next_ too, so a group can be in one list only.
  child.next_ = children_;
  children_ = &child;
}

const Group* global_groups() { return GlobalHead(); }

}  // namespace pw::metric
