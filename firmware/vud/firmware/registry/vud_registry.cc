// Implements the node tree, its properties and the conversion of property text to numbers. Changes
// to the links are made under the registry mutex, while events are dispatched after it is
// released. References held by local pointers or by the parent keep nodes and records alive across
// that gap. The numeric getters copy the text under the mutex and parse the copy outside it, each
// narrower type going through a wider one and adding a range check.
#define PW_LOG_MODULE_NAME "VUD"

#include <cerrno>
#include <cinttypes>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "pw_log/log.h"
#include "vud/vud_registry.h"

namespace vud {

using refcount::kAdoptRef;
using refcount::reffed_ptr;

namespace {

// Writes the size, terminator included, even when it fails, so that callers can log it; "abc"
// gives 4. The limit is there because the size is narrowed to 32 bits for VudAlloc.
char* CopyText(const char* text, size_t* size_out) {
  const size_t size = std::strlen(text) + 1;
  *size_out = size;
  if (size > UINT32_MAX) return nullptr;
  char* copy = static_cast<char*>(VudAlloc(kVudHeapMain, static_cast<uint32_t>(size)));
  if (copy != nullptr) std::memcpy(copy, text, size);
  return copy;
}

bool IsBlank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

// Whether the text, after white space, starts with a minus sign.
bool ReadsNegative(const char* text) {
  while (IsBlank(*text)) ++text;
  return *text == '-';
}

// Base 0 lets the prefix choose the base: "0x39" is 57, "010" is 8 and "10" is 10. `out` is
// written only on success.
VudErr ParseLong(const char* text, long* out) {
  char* end = nullptr;
  // strtol sets errno on overflow but never clears it, so an old ERANGE would otherwise make a
  // good value fail.
  errno = 0;
  const long v = std::strtol(text, &end, 0);
  // The whole text must be used up: "12" passes, while "", "abc", "12x" and "12 " are refused.
  // Leading white space is accepted, because strtol skips it.
  if (*text == '\0' || end == text || *end != '\0' || errno == ERANGE) {
    PW_LOG_ERROR("Failed to parse property value \"%s\" as long.", text);
    return kErrInvalidArg;
  }
  *out = v;
  return kErrNone;
}

VudErr ParseULong(const char* text, unsigned long* out) {
  char* end = nullptr;
  errno = 0;
  const unsigned long v = std::strtoul(text, &end, 0);
  // strtoul accepts a minus sign and wraps, turning "-1" into the largest value without reporting
  // ERANGE, so the sign is looked for separately.
  if (*text == '\0' || end == text || *end != '\0' || errno == ERANGE || ReadsNegative(text)) {
    PW_LOG_ERROR("Failed to parse property value \"%s\" as unsigned long.", text);
    return kErrInvalidArg;
  }
  *out = v;
  return kErrNone;
}

}  // namespace

// --- VudRegistryPropValue ------------------------------------------------------

VudErr VudRegistryPropValue::Set(const char* text) {
  if (text == nullptr) {
    Clear();
    return kErrNone;
  }
  size_t size = 0;
  // The copy is made before the old value is freed. A failed allocation then leaves the old value
  // in place, and `text` may even point into it.
  char* copy = CopyText(text, &size);
  if (copy == nullptr) {
    PW_LOG_ERROR("Failed to create VUD registry property value string of size %zu.", size);
    return kErrNoMem;
  }
  Clear();
  value_ = copy;
  return kErrNone;
}

void VudRegistryPropValue::Clear() {
  VudFree(value_);
  value_ = nullptr;
}

// --- VudRegistryProp -----------------------------------------------------------

VudErr VudRegistryProp::Create(const char* name, const char* value,
                               reffed_ptr<VudRegistryProp>* out) {
  *out = nullptr;
  VudRegistryProp* prop = new (kVudHeapMain) VudRegistryProp();
  if (prop == nullptr) {
    PW_LOG_ERROR("Failed to create VUD registry property.");
    return kErrNoMem;
  }
  // Takes over the first reference, so each early return below releases the half-built record.
  reffed_ptr<VudRegistryProp> held(prop, kAdoptRef);
  size_t size = 0;
  prop->name_ = CopyText(name, &size);
  if (prop->name_ == nullptr) {
    PW_LOG_ERROR("Failed to create VUD registry property name string of size %zu.", size);
    return kErrNoMem;
  }
  const VudErr err = prop->value_.Set(value);
  if (err != kErrNone) return err;
  *out = static_cast<reffed_ptr<VudRegistryProp>&&>(held);
  return kErrNone;
}

VudRegistryProp::~VudRegistryProp() { VudFree(name_); }

// --- VudRegistryNode -----------------------------------------------------------

VudErr VudRegistryNode::Create(const char* name, reffed_ptr<VudRegistryNode>* out) {
  *out = nullptr;
  VudRegistryNode* node = new (kVudHeapMain) VudRegistryNode();
  if (node == nullptr) {
    PW_LOG_ERROR("Failed to create VUD registry node.");
    return kErrNoMem;
  }
  reffed_ptr<VudRegistryNode> held(node, kAdoptRef);
  const VudErr err = node->SetName(name);
  if (err != kErrNone) return err;
  *out = static_cast<reffed_ptr<VudRegistryNode>&&>(held);
  return kErrNone;
}

// Drops the references this node holds on its children and properties. For A with child B and
// grandchild C, B is unlinked, C moves to the end of A's list, B is released without children, and
// the loop then reaches C.
void VudRegistryNode::Deinit() {
  // Releases the subtree without recursing: a child held only by this node
  // hands its own children to this node before it goes, so arbitrarily deep
  // trees are freed in constant stack space.
  while (VudRegistryNode* child = first_child_) {
    UnlinkChild(child);
    child->parent_ = nullptr;
    // A count of 1 means only this node held the child. A child with other holders survives as a
    // detached node and keeps its own subtree.
    if (child->ref_count() == 1) {
      while (VudRegistryNode* grandchild = child->first_child_) {
        child->UnlinkChild(grandchild);
        LinkChild(grandchild);
      }
    }
    child->Unref();
  }
  while (VudRegistryProp* prop = first_prop_) {
    // RemoveProp only unlinks, so the list's reference is dropped separately.
    RemoveProp(prop);
    prop->Unref();
  }
}

VudErr VudRegistryNode::SetName(const char* name) { return SetName(name, std::strlen(name)); }

// `name` needs no terminator, which lets path parts be passed directly. A length of 31 fits and 32
// is refused, since one byte is kept for the NUL.
VudErr VudRegistryNode::SetName(const char* name, size_t length) {
  if (length >= kVudRegistryNameSize) {
    PW_LOG_ERROR("Registry node name too long (%zu > %zu).", length, kVudRegistryNameSize - 1);
    return kErrNoSpace;
  }
  std::memcpy(name_, name, length);
  name_[length] = '\0';
  return kErrNone;
}

// Appends at the end and leaves the reference count alone: the caller must supply the reference
// the list is to own.
void VudRegistryNode::LinkChild(VudRegistryNode* child) {
  child->parent_ = this;
  child->prev_sibling_ = last_child_;
  child->next_sibling_ = nullptr;
  if (last_child_ != nullptr) {
    last_child_->next_sibling_ = child;
  } else {
    first_child_ = child;
  }
  last_child_ = child;
}

// Leaves the child's parent_ and reference count as they are. Callers must clear the parent or
// link the child again, and then own the reference the list held.
void VudRegistryNode::UnlinkChild(VudRegistryNode* child) {
  if (child->prev_sibling_ != nullptr) {
    child->prev_sibling_->next_sibling_ = child->next_sibling_;
  } else {
    first_child_ = child->next_sibling_;
  }
  if (child->next_sibling_ != nullptr) {
    child->next_sibling_->prev_sibling_ = child->prev_sibling_;
  } else {
    last_child_ = child->prev_sibling_;
  }
  child->prev_sibling_ = child->next_sibling_ = nullptr;
}

VudErr VudRegistryNode::FindChild(const char* name, reffed_ptr<VudRegistryNode>* out) {
  return FindChild(name, std::strlen(name), out);
}

VudErr VudRegistryNode::FindChild(const char* name, size_t length,
                                  reffed_ptr<VudRegistryNode>* out) {
  *out = nullptr;
  // No stored name can be this long, so the answer is plain absence, not an error.
  if (length >= kVudRegistryNameSize) return kErrNotFound;
  VudLockGuard lock(VudRegistryMgr::GetMutex());
  for (VudRegistryNode* c = first_child_; c != nullptr; c = c->next_sibling_) {
    // Comparing lengths first keeps "dev" from matching "device", as `name` may be a piece of a
    // longer path.
    if (std::strlen(c->name_) == length && std::memcmp(c->name_, name, length) == 0) {
      // The result is stored before the lock is released, so the node can't be unlinked and freed
      // in between.
      out->reset(c);
      return kErrNone;
    }
  }
  return kErrNotFound;
}

VudErr VudRegistryNode::FindNodeByPath(const char* path, reffed_ptr<VudRegistryNode>* out) {
  // The mutex is taken only inside each FindChild call, so this reference keeps the current node
  // alive between two steps even if another thread removes it.
  reffed_ptr<VudRegistryNode> cur(this, refcount::kAddRef);
  const char* p = path;
  while (true) {
    while (*p == '/') ++p;
    if (*p == '\0') break;
    const char* end = std::strchr(p, '/');
    const size_t len = end != nullptr ? static_cast<size_t>(end - p) : std::strlen(p);
    reffed_ptr<VudRegistryNode> next;
    const VudErr err = cur->FindChild(p, len, &next);
    if (err != kErrNone) {
      *out = nullptr;
      return err;
    }
    cur = static_cast<reffed_ptr<VudRegistryNode>&&>(next);
    p += len;
  }
  *out = static_cast<reffed_ptr<VudRegistryNode>&&>(cur);
  return kErrNone;
}

// Links the child under the mutex, then announces it and everything below it if this node hangs
// from the root.
VudErr VudRegistryNode::AddChild(VudRegistryNode* child) {
  bool attached = false;
  {
    VudLockGuard lock(VudRegistryMgr::GetMutex());
    // A node lives in one place only, and never below itself.
    if (child->parent_ != nullptr || child == VudRegistryMgr::GetRootNode() ||
        DescendsFromNode(child)) {
      PW_LOG_ERROR("VUD registry node \"%s\" cannot be added here.", child->name_);
      return kErrInvalidArg;
    }
    for (VudRegistryNode* c = first_child_; c != nullptr; c = c->next_sibling_) {
      if (std::strcmp(c->name_, child->name_) == 0) {
        PW_LOG_ERROR("VUD registry node \"%s\" already exists.", child->name_);
        return kErrAlreadyExists;
      }
    }
    // This becomes the parent's reference, which Remove or Deinit later drops.
    child->AddRef();
    LinkChild(child);
    // Decided under the same lock as the linking, so the answer belongs to the tree as it was at
    // that moment.
    attached = DescendsFromNode(VudRegistryMgr::GetRootNode());
  }
  // Building a detached subtree is silent; its nodes are announced when its top is attached.
  if (!attached) return kErrNone;

  VudVector<reffed_ptr<VudRegistryNode>> added;
  struct Collect {
    VudVector<reffed_ptr<VudRegistryNode>>* list;
    VudErr err;
  } collect{&added, kErrNone};
  // The nodes are gathered with references under the mutex first, so the events can be dispatched
  // afterwards without holding it. The walk puts parents ahead of their children, and the events
  // follow that order.
  child->Traverse(
      [](void* ctx, VudRegistryNode* node) {
        auto* c = static_cast<Collect*>(ctx);
        c->err = c->list->push_back(reffed_ptr<VudRegistryNode>(node, refcount::kAddRef));
        return c->err == kErrNone;
      },
      &collect);
  if (collect.err != kErrNone) return collect.err;
  for (auto& node : added) {
    const VudErr err = VudRegistryEvent::DispatchNodeAddedEvent(node.get());
    if (err != kErrNone) return err;
  }
  return kErrNone;
}

VudErr VudRegistryNode::AddNodeWithPath(const char* path, reffed_ptr<VudRegistryNode>* out) {
  *out = nullptr;
  // A racing writer may add the same node first: walk again then.
  for (int attempt = 0; attempt < 3; ++attempt) {
    reffed_ptr<VudRegistryNode> cur(this, refcount::kAddRef);
    const char* p = path;
    VudErr err = kErrNone;
    while (true) {
      while (*p == '/') ++p;
      if (*p == '\0') break;
      const char* end = std::strchr(p, '/');
      const size_t len = end != nullptr ? static_cast<size_t>(end - p) : std::strlen(p);
      reffed_ptr<VudRegistryNode> next;
      // Leaves `p` at the first missing part. With only "dev" present, "/dev/tcs3701/0" stops at
      // "tcs3701/0" with `cur` on "dev".
      if (cur->FindChild(p, len, &next) != kErrNone) break;
      cur = static_cast<reffed_ptr<VudRegistryNode>&&>(next);
      p += len;
    }
    if (*p == '\0') {
      *out = static_cast<reffed_ptr<VudRegistryNode>&&>(cur);
      return kErrNone;
    }
    // Build the missing part off the tree, then attach it in one step.
    reffed_ptr<VudRegistryNode> top;
    reffed_ptr<VudRegistryNode> bottom;
    while (true) {
      while (*p == '/') ++p;
      if (*p == '\0') break;
      const char* end = std::strchr(p, '/');
      const size_t len = end != nullptr ? static_cast<size_t>(end - p) : std::strlen(p);
      reffed_ptr<VudRegistryNode> node;
      // Created with an empty name first, because Create expects a terminated string and this path
      // part may be followed by a slash.
      err = Create("", &node);
      if (err == kErrNone) err = node->SetName(p, len);
      if (err == kErrNone && bottom) err = bottom->AddChild(node.get());
      if (err != kErrNone) return err;
      // `top` holds the whole new chain through the parents' references, while `bottom` moves down
      // to the node to be returned. In the example above, top is "tcs3701" and bottom is "0".
      if (!top) top = node;
      bottom = static_cast<reffed_ptr<VudRegistryNode>&&>(node);
      p += len;
    }
    // Other threads see either none of the new chain or all of it, and this single call announces
    // its nodes.
    err = cur->AddChild(top.get());
    // Another writer attached the same name after the walk. The new chain is dropped and the next
    // attempt finds that writer's node.
    if (err == kErrAlreadyExists) continue;
    if (err != kErrNone) return err;
    *out = static_cast<reffed_ptr<VudRegistryNode>&&>(bottom);
    return kErrNone;
  }
  return kErrAlreadyExists;
}

// Splits at the last slash: "/dev/tcs3701/0" gives parent "/dev/tcs3701" and name "0". Without a
// slash the parent path is empty, so the node goes directly below this one.
VudErr VudRegistryNode::AddNodeWithPath(const char* path, VudRegistryNode* node) {
  const char* slash = std::strrchr(path, '/');
  const char* last = slash != nullptr ? slash + 1 : path;
  VudString parent_path;
  if (slash != nullptr &&
      parent_path.assign(path, static_cast<uint32_t>(slash - path)) != kErrNone) {
    PW_LOG_ERROR("Failed to set parent path for node path %s.", path);
    return kErrNoMem;
  }
  reffed_ptr<VudRegistryNode> parent;
  VudErr err = AddNodeWithPath(parent_path.c_str(), &parent);
  if (err != kErrNone) return err;
  err = node->SetName(last);
  if (err != kErrNone) return err;
  return parent->AddChild(node);
}

// The event is dispatched while the node is still linked, so its chain of parents is intact, and a
// failed dispatch leaves the node in place. The children stay attached to the removed node.
VudErr VudRegistryNode::Remove() {
  const VudErr err = VudRegistryEvent::DispatchNodeRemovedEvent(this);
  if (err != kErrNone) return err;
  VudRegistryNode* parent = nullptr;
  {
    VudLockGuard lock(VudRegistryMgr::GetMutex());
    parent = parent_;
    // A detached node, or one another thread has just removed, has no parent reference left to
    // drop.
    if (parent == nullptr) return kErrNone;
    parent->UnlinkChild(this);
    parent_ = nullptr;
  }
  // Done last and outside the lock, as it may free this node; no member may be touched afterwards.
  Unref();  // the parent's reference
  return kErrNone;
}

bool VudRegistryNode::DescendsFromNode(const VudRegistryNode* node) {
  if (node == nullptr) return false;
  VudLockGuard lock(VudRegistryMgr::GetMutex());
  for (const VudRegistryNode* n = this; n != nullptr; n = n->parent_) {
    if (n == node) return true;
  }
  return false;
}

// Walks without recursion or extra memory. For A with children B and C, and D below B, the order
// is A, B, D, C.
void VudRegistryNode::Traverse(Visitor visitor, void* context) {
  VudLockGuard lock(VudRegistryMgr::GetMutex());
  VudRegistryNode* n = this;
  while (n != nullptr) {
    if (!visitor(context, n)) return;
    if (n->first_child_ != nullptr) {
      n = n->first_child_;
      continue;
    }
    while (n != this && n->next_sibling_ == nullptr) n = n->parent_;
    // The climb stops at the starting node, so its own siblings are never visited.
    n = n == this ? nullptr : n->next_sibling_;
  }
}

VudErr VudRegistryNode::GetChildList(VudVector<reffed_ptr<VudRegistryNode>>* out) {
  // Counting and filling happen under one lock, so the list can't change length in between.
  VudLockGuard lock(VudRegistryMgr::GetMutex());
  uint32_t count = 0;
  for (VudRegistryNode* c = first_child_; c != nullptr; c = c->next_sibling_) ++count;
  const VudErr err = out->resize(count);
  if (err != kErrNone) {
    PW_LOG_ERROR("Failed to set child list size to %d with error %d.", static_cast<int>(count),
                 static_cast<int>(err));
    return err;
  }
  uint32_t i = 0;
  for (VudRegistryNode* c = first_child_; c != nullptr; c = c->next_sibling_) (*out)[i++].reset(c);
  return kErrNone;
}

VudErr VudRegistryNode::GetPropList(VudVector<VudString>* names, VudVector<VudString>* values) {
  VudLockGuard lock(VudRegistryMgr::GetMutex());
  return GetPropListUnderLock(names, values);
}

VudErr VudRegistryNode::GetPropListUnderLock(VudVector<VudString>* names,
                                             VudVector<VudString>* values) {
  uint32_t count = 0;
  for (VudRegistryProp* p = first_prop_; p != nullptr; p = p->next_) ++count;
  VudErr err = names->resize(count);
  if (err != kErrNone) {
    PW_LOG_ERROR("Failed to set property name list size to %d with error %d.",
                 static_cast<int>(count), static_cast<int>(err));
    return err;
  }
  err = values->resize(count);
  if (err != kErrNone) {
    PW_LOG_ERROR("Failed to set property value list size to %d with error %d.",
                 static_cast<int>(count), static_cast<int>(err));
    return err;
  }
  uint32_t i = 0;
  for (VudRegistryProp* p = first_prop_; p != nullptr; p = p->next_, ++i) {
    if ((err = (*names)[i].assign(p->name_)) != kErrNone) return err;
    if ((err = (*values)[i].assign(p->value() != nullptr ? p->value() : "")) != kErrNone) {
      return err;
    }
  }
  return kErrNone;
}

// Builds the new record before locking, so a failed allocation leaves the list unchanged and no
// allocation happens under the mutex.
VudErr VudRegistryNode::SetProp(const char* name, const char* value, bool notify) {
  reffed_ptr<VudRegistryProp> prop;
  VudErr err = VudRegistryProp::Create(name, value, &prop);
  if (err != kErrNone) return err;
  VudRegistryProp* old = nullptr;
  {
    VudLockGuard lock(VudRegistryMgr::GetMutex());
    old = FindProp(name);
    if (old != nullptr) RemoveProp(old);
    prop->AddRef();  // the list's reference
    prop->prev_ = last_prop_;
    prop->next_ = nullptr;
    if (last_prop_ != nullptr) {
      last_prop_->next_ = prop.get();
    } else {
      first_prop_ = prop.get();
    }
    last_prop_ = prop.get();
    prop->linked_ = true;
  }
  // The list's reference on the old record is dropped outside the lock; the record lives on if
  // someone else holds it.
  if (old != nullptr) old->Unref();
  if (!notify) return kErrNone;
  err = VudRegistryEvent::DispatchPropModifiedEvent(this, name);
  if (err != kErrNone) {
    bool unlinked = false;
    {
      VudLockGuard lock(VudRegistryMgr::GetMutex());
      // The dispatch ran without the mutex, so another caller may already have unlinked this
      // record and dropped the list's reference. Only the one who unlinks may call Unref, or the
      // count would drop once too often.
      if (prop->linked_) {
        RemoveProp(prop.get());
        unlinked = true;
      }
    }
    if (unlinked) prop->Unref();
  }
  return err;
}

VudErr VudRegistryNode::SetProp(const char* name, int value, bool notify) {
  char text[32];
  const int n = std::snprintf(text, sizeof(text), "%d", value);
  if (n < 0 || n >= static_cast<int>(sizeof(text))) {
    PW_LOG_ERROR("Failed to set integer property value to %d.", value);
    return kErrUnknown;
  }
  return SetProp(name, text, notify);
}

VudRegistryProp* VudRegistryNode::FindProp(const char* name) {
  for (VudRegistryProp* p = first_prop_; p != nullptr; p = p->next_) {
    if (std::strcmp(p->name_, name) == 0) return p;
  }
  return nullptr;
}

VudErr VudRegistryNode::RemoveProp(const char* name) {
  VudRegistryProp* prop = nullptr;
  {
    VudLockGuard lock(VudRegistryMgr::GetMutex());
    prop = FindProp(name);
    if (prop == nullptr) return kErrNone;
    RemoveProp(prop);
  }
  // `prop` may be gone after this, so the event below uses the caller's `name`.
  prop->Unref();
  return VudRegistryEvent::DispatchPropModifiedEvent(this, name);
}

void VudRegistryNode::RemoveProp(VudRegistryProp* prop) {
  // Makes a second call harmless: with both links already null, it would otherwise empty the
  // node's whole list.
  if (!prop->linked_) return;
  if (prop->prev_ != nullptr) {
    prop->prev_->next_ = prop->next_;
  } else {
    first_prop_ = prop->next_;
  }
  if (prop->next_ != nullptr) {
    prop->next_->prev_ = prop->prev_;
  } else {
    last_prop_ = prop->prev_;
  }
  prop->prev_ = prop->next_ = nullptr;
  prop->linked_ = false;
}

// Copies under the lock so that parsing can run without it, even if the property is replaced
// meanwhile.
VudErr VudRegistryNode::CopyPropText(const char* name, VudString* out) {
  VudLockGuard lock(VudRegistryMgr::GetMutex());
  VudRegistryProp* prop = FindProp(name);
  if (prop == nullptr) return kErrNotFound;
  return out->assign(prop->value() != nullptr ? prop->value() : "");
}

VudErr VudRegistryNode::GetPropValue(const char* name, VudRegistryPropValue* out) {
  VudLockGuard lock(VudRegistryMgr::GetMutex());
  VudRegistryProp* prop = FindProp(name);
  if (prop == nullptr) {
    out->Clear();
    return kErrNotFound;
  }
  // A property that exists without a value succeeds and leaves `out` cleared, so only the return
  // code tells it from an absent one.
  return out->Set(prop->value());
}

VudErr VudRegistryNode::GetPropValue(const char* name, long* out) {
  VudString text;
  const VudErr err = CopyPropText(name, &text);
  if (err != kErrNone) return err;
  return ParseLong(text.c_str(), out);
}

VudErr VudRegistryNode::GetPropValue(const char* name, int* out) {
  long v = 0;
  VudErr err = GetPropValue(name, &v);
  if (err != kErrNone) return err;
  // Matters where long is wider than int: with a 64-bit long and a 32-bit int, "3000000000" parses
  // as long and is refused here.
  if (v < INT_MIN || v > INT_MAX) {
    PW_LOG_ERROR("Failed to parse property value \"%ld\" as long.", v);
    return kErrInvalidArg;
  }
  *out = static_cast<int>(v);
  return kErrNone;
}

VudErr VudRegistryNode::GetPropValue(const char* name, unsigned long* out) {
  VudString text;
  const VudErr err = CopyPropText(name, &text);
  if (err != kErrNone) return err;
  return ParseULong(text.c_str(), out);
}

VudErr VudRegistryNode::GetPropValue(const char* name, unsigned int* out) {
  unsigned long v = 0;
  VudErr err = GetPropValue(name, &v);
  if (err != kErrNone) return err;
  if (v > UINT_MAX) {
    PW_LOG_ERROR("Failed to parse property value \"%lu\" as unsigned long.", v);
    return kErrInvalidArg;
  }
  *out = static_cast<unsigned int>(v);
  return kErrNone;
}

VudErr VudRegistryNode::GetPropValue(const char* name, uint8_t* out) {
  unsigned int v = 0;
  VudErr err = GetPropValue(name, &v);
  if (err != kErrNone) return err;
  // 255 passes and 256 gives kErrNoSpace. Negative text never gets here, as ParseULong has refused
  // it with kErrInvalidArg.
  if (v >= 256) {
    PW_LOG_ERROR("Property value %u too big for uint8_t.", v);
    return kErrNoSpace;
  }
  *out = static_cast<uint8_t>(v);
  return kErrNone;
}

VudErr VudRegistryNode::GetPropValue(const char* name, uint16_t* out) {
  unsigned int v = 0;
  VudErr err = GetPropValue(name, &v);
  if (err != kErrNone) return err;
  if (v >= 65536) {
    PW_LOG_ERROR("Property value %u too big for uint16_t.", v);
    return kErrNoSpace;
  }
  *out = static_cast<uint16_t>(v);
  return kErrNone;
}

VudErr VudRegistryNode::GetPropValue(const char* name, float* out) {
  VudString text;
  const VudErr err = CopyPropText(name, &text);
  if (err != kErrNone) return err;
  const char* s = text.c_str();
  char* end = nullptr;
  const float v = std::strtof(s, &end);
  // As with integers, the whole text must be used: "0.5" passes and "0.5x" does not.
  if (*s == '\0' || end == s || *end != '\0') {
    PW_LOG_ERROR("Failed to parse property value \"%s\" as a float.", s);
    return kErrInvalidArg;
  }
  *out = v;
  return kErrNone;
}

VudErr VudRegistryNode::GetPropArray(const char* name, uint32_t count, int* out) {
  VudString text;
  const VudErr err = CopyPropText(name, &text);
  if (err != kErrNone) return err;
  // The first pass checks every element, the second stores them: a text
  // that does not hold `count` ints leaves `out` as it was.
  for (int* store : {static_cast<int*>(nullptr), out}) {
    const char* p = text.c_str();
    for (uint32_t i = 0; i < count; ++i) {
      char* end = nullptr;
      errno = 0;
      // Each call skips leading white space and starts where the last one ended. For count 3, "1 2
      // 3" works, "1 2" fails on the third call because no digits remain, and "1,2,3" fails at the
      // first comma. Base 0 applies to each element.
      const long v = std::strtol(p, &end, 0);
      if (end == p || errno == ERANGE || v < INT_MIN || v > INT_MAX) {
        PW_LOG_ERROR("Failed to parse property value string '%s'.", text.c_str());
        return kErrInvalidArg;
      }
      if (store != nullptr) store[i] = static_cast<int>(v);
      p = end;
    }
  }
  return kErrNone;
}

VudErr VudRegistryNode::GetPropArray(const char* name, uint32_t count, float* out) {
  // Both passes read this one copy, so the text that was checked is the text that is stored.
  VudString text;
  const VudErr err = CopyPropText(name, &text);
  if (err != kErrNone) return err;
  // As for ints: `out` changes only when all `count` elements read.
  for (float* store : {static_cast<float*>(nullptr), out}) {
    const char* p = text.c_str();
    for (uint32_t i = 0; i < count; ++i) {
      char* end = nullptr;
      const float v = std::strtof(p, &end);
      if (end == p) {
        PW_LOG_ERROR("Failed to parse property value string '%s'.", text.c_str());
        return kErrInvalidArg;
      }
      if (store != nullptr) store[i] = v;
      p = end;
    }
  }
  return kErrNone;
}

}  // namespace vud
