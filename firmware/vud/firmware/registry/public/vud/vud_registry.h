/*
 * Declares a tree of reference-counted nodes and properties, the events that report changes to it,
 * and the manager and server around it. A parent holds one reference on each child and each
 * property, while pointers back up the tree hold none. VudRegistryMgr has only static methods, and
 * the state they work on sits in one VudRegistryMgrInst. Listeners are kept in a second tree,
 * keyed by path, with its own mutex. Raw pointers returned by the accessors carry no reference, so
 * they need the registry mutex or a reference held elsewhere.
 */
#pragma once

// The registry: the sensor framework's configuration store, a tree of named
// nodes holding named text properties, addressed by slash-separated paths.
// Every change to a node attached to the root is announced as a registry
// event. All tree operations hold the registry mutex of the manager.

#include <cstddef>
#include <cstdint>

#include "vud/vud_err.h"
#include "vud/vud_event.h"
#include "vud/vud_mutex.h"
#include "vud/vud_ref_counted.h"
#include "vud/vud_server.h"
#include "vud/vud_string.h"
#include "vud/vud_vector.h"
#include "vud/vud_work.h"

namespace vud {

inline constexpr size_t kVudRegistryNameSize = 32;  // 31 characters and a NUL

// One text value on the main heap, or none.
class VudRegistryPropValue {
 public:
  VudRegistryPropValue() = default;
  VudRegistryPropValue(const VudRegistryPropValue&) = delete;
  VudRegistryPropValue& operator=(const VudRegistryPropValue&) = delete;
  ~VudRegistryPropValue() { Clear(); }

  // Replaces the value with a copy of `text`; null clears it.
  VudErr Set(const char* text);
  void Clear();
  const char* Get() const { return value_; }

 private:
  // Null means no value, which is different from an empty string. The text is owned and is
  // replaced as a whole.
  char* value_ = nullptr;
};

// A named value in a node's list. Setting a property again replaces the record instead of editing
// it, so a holder of a reference keeps seeing the old text.
class VudRegistryProp : public VudRefCounted {
 public:
  static VudErr Create(const char* name, const char* value,
                       refcount::reffed_ptr<VudRegistryProp>* out);
  ~VudRegistryProp() override;

  const char* name() const { return name_; }
  const char* value() const { return value_.Get(); }
  // The next property of its node (caller holds the registry mutex).
  VudRegistryProp* next() const { return next_; }

 private:
  friend class VudRegistryNode;
  VudRegistryProp() = default;

  VudRegistryProp* prev_ = nullptr;
  VudRegistryProp* next_ = nullptr;
  // True while a node's list holds a reference on this record. Whoever clears it by unlinking
  // takes over the duty to drop that reference.
  bool linked_ = false;
  // Heap copy owned by the record and freed in its destructor.
  char* name_ = nullptr;
  VudRegistryPropValue value_;
};

// A node with ordered children and properties. It has at most one parent, and a detached node can
// carry a whole subtree that is later attached in one step.
class VudRegistryNode : public VudRefCounted {
 public:
  // Returns false to stop the walk.
  using Visitor = bool (*)(void* context, VudRegistryNode* node);

  // The new node is detached, and `out` holds its only reference.
  static VudErr Create(const char* name, refcount::reffed_ptr<VudRegistryNode>* out);
  void Deinit() override;

  // Accepts up to 31 characters. It takes no lock and doesn't compare with siblings; AddChild
  // makes that comparison, so name a node before adding it.
  VudErr SetName(const char* name);
  VudErr SetName(const char* name, size_t length);
  const char* name() const { return name_; }
  VudRegistryNode* parent() const { return parent_; }

  VudErr FindChild(const char* name, refcount::reffed_ptr<VudRegistryNode>* out);
  VudErr FindChild(const char* name, size_t length, refcount::reffed_ptr<VudRegistryNode>* out);
  // Empty path parts are skipped, so "", "/" and "//" all mean this node.
  VudErr FindNodeByPath(const char* path, refcount::reffed_ptr<VudRegistryNode>* out);
  // Takes a reference of its own, so the caller keeps the one it had. Refuses a node that already
  // has a parent, the root, an ancestor of this node or this node itself, and a name already used
  // by a child.
  VudErr AddChild(VudRegistryNode* child);
  // Returns the existing node when the path is complete, otherwise creates the missing nodes.
  VudErr AddNodeWithPath(const char* path, refcount::reffed_ptr<VudRegistryNode>* out);
  // Creates the missing parents, then renames `node` to the last part of the path and adds it
  // there.
  VudErr AddNodeWithPath(const char* path, VudRegistryNode* node);
  VudErr Remove();
  // A node counts as descending from itself.
  bool DescendsFromNode(const VudRegistryNode* node);
  // Visits a node before its children, with the registry mutex held throughout, so the visitor
  // must be brief and must not unlink nodes.
  void Traverse(Visitor visitor, void* context);

  VudErr GetChildList(VudVector<refcount::reffed_ptr<VudRegistryNode>>* out);
  // Fills two lists of equal length in which entry i of each belongs to the same property. A
  // property without a value gives "".
  VudErr GetPropList(VudVector<VudString>* names, VudVector<VudString>* values);
  VudErr GetPropListUnderLock(VudVector<VudString>* names, VudVector<VudString>* values);

  // Replaces a property of the same name or adds a new one; a replaced property moves to the end
  // of the list. `notify` decides whether a change event is dispatched.
  VudErr SetProp(const char* name, const char* value, bool notify);
  VudErr SetProp(const char* name, int value, bool notify);
  // Caller holds the registry mutex.
  VudRegistryProp* FindProp(const char* name);
  // Removing a property that doesn't exist succeeds and dispatches nothing.
  VudErr RemoveProp(const char* name);
  // Only unlinks; caller holds the registry mutex and the record.
  void RemoveProp(VudRegistryProp* prop);

  // The overloads return kErrNotFound for an absent property. The numeric ones return
  // kErrInvalidArg for text that is not entirely a number, and the 8 and 16 bit ones kErrNoSpace
  // for a number too large for them.
  VudErr GetPropValue(const char* name, VudRegistryPropValue* out);
  VudErr GetPropValue(const char* name, long* out);
  VudErr GetPropValue(const char* name, int* out);
  VudErr GetPropValue(const char* name, unsigned long* out);
  VudErr GetPropValue(const char* name, unsigned int* out);
  VudErr GetPropValue(const char* name, uint8_t* out);
  VudErr GetPropValue(const char* name, uint16_t* out);
  VudErr GetPropValue(const char* name, float* out);
  // Reads `count` numbers separated by white space; text after the last one needed is not looked
  // at.
  VudErr GetPropArray(const char* name, uint32_t count, int* out);
  VudErr GetPropArray(const char* name, uint32_t count, float* out);

  VudRegistryNode* first_child() const { return first_child_; }
  VudRegistryNode* next_sibling() const { return next_sibling_; }
  VudRegistryProp* first_prop() const { return first_prop_; }

 private:
  VudRegistryNode() = default;
  // Copies the property's text under the mutex; kErrNotFound when absent.
  VudErr CopyPropText(const char* name, VudString* out);
  void LinkChild(VudRegistryNode* child);
  void UnlinkChild(VudRegistryNode* child);

  // Holds no reference, so parent and child don't keep each other alive. Null for the root and for
  // detached nodes.
  VudRegistryNode* parent_ = nullptr;
  // Head of a doubly linked list in the order of adding; the list owns one reference on each
  // child.
  VudRegistryNode* first_child_ = nullptr;
  VudRegistryNode* last_child_ = nullptr;
  VudRegistryNode* next_sibling_ = nullptr;
  VudRegistryNode* prev_sibling_ = nullptr;
  char name_[kVudRegistryNameSize] = {};
  VudRegistryProp* first_prop_ = nullptr;
  VudRegistryProp* last_prop_ = nullptr;
};

// The values double as bit positions in listener masks: subtype 1 is mask 2, subtype 2 is mask 4
// and subtype 3 is mask 8.
enum VudRegistryEventSubtype : uint8_t {
  kVudRegistryNodeAdded = 1,
  kVudRegistryNodeRemoved = 2,
  kVudRegistryPropModified = 3,
};

// Mask bits of a registry event listener: bit n stands for subtype n.
inline constexpr uint32_t kVudRegistryMaskNodeAdded = 1u << kVudRegistryNodeAdded;
inline constexpr uint32_t kVudRegistryMaskNodeRemoved = 1u << kVudRegistryNodeRemoved;
inline constexpr uint32_t kVudRegistryMaskPropModified = 1u << kVudRegistryPropModified;
// Bit 30 is clear of the subtype bits, so it can be combined with them.
inline constexpr uint32_t kVudRegistryMaskDescendants = 1u << 30;

// Carries its own strings for path and property name and a reference on the node, so all three
// stay readable for as long as the event exists, even if the node has left the tree.
class VudRegistryEvent : public VudEvent {
 public:
  static VudErr DispatchNodeAddedEvent(VudRegistryNode* node);
  static VudErr DispatchNodeRemovedEvent(VudRegistryNode* node);
  static VudErr DispatchPropModifiedEvent(VudRegistryNode* node, const char* prop_name);

  // Whether this event may have changed property `prop` of the node at `path`.
  bool PropMayHaveChanged(const char* path, const char* prop) const;

  uint8_t subtype() const { return subtype_; }
  VudRegistryNode* node() const { return node_.get(); }
  const char* path() const { return path_.c_str(); }
  const char* prop_name() const { return prop_name_.c_str(); }

 private:
  static VudErr Dispatch(uint8_t subtype, VudRegistryNode* node, const char* prop_name);
  VudRegistryEvent() = default;

  uint8_t subtype_ = 0;
  refcount::reffed_ptr<VudRegistryNode> node_;
  VudString path_;
  VudString prop_name_;
};

class VudRegistryServer : public VudServer {
 public:
  VudRegistryServer();
  VudErr ProcessReq(VudServerReq* req) override;

 private:
  VudErr ProcessGetReq(VudServerReq* req);
  VudErr ProcessSetReq(VudServerReq* req);
  VudErr ProcessRemoveReq(VudServerReq* req);
  VudErr ProcessLoadScriptReq(VudServerReq* req);
  VudErr ProcessProdScriptReq(VudServerReq* req);
  VudErr ProcessProdScriptNodeReq(VudServerReq* req);
  // The script of the node at `path_text`: its whole subtree (after the
  // persisted-data callbacks) when `node_number` is negative, else only
  // that node of it. A missing "/persist" is made as a detached node.
  VudErr ProduceScript(const flatbuffers::Vector<int8_t>* path_text, int64_t node_number,
                       VudString* script);
};

inline constexpr VudUuid kVudRegistryServerUuid = {
    {0xde777fc6u, 0xe4bc2a85u, 0x7d5b96f1u, 0xa6079324u}};

class VudRegistryMgrInst;

class VudRegistryMgr {
 public:
  using EventCallback = void (*)(void* context, VudRegistryEvent* event);
  using ProdScriptCallback = void (*)(void* context, VudRegistryNode* node);

  class VudRegistryEventListener;

  static VudErr Init();
  static void Deinit();
  static VudRegistryMgrInst* Instance();

  // Registry methods take this mutex again while already holding it, for example AddChild through
  // DescendsFromNode, so its holder must be able to lock it repeatedly.
  static VudMutex* GetMutex();
  static VudRegistryNode* GetRootNode();
  static VudErr FindNodeByPath(const char* path, refcount::reffed_ptr<VudRegistryNode>* out);
  static VudErr AddNodeWithPath(const char* path, refcount::reffed_ptr<VudRegistryNode>* out);
  static VudErr AddNodeWithPath(const char* path, VudRegistryNode* node);
  static VudErr GetNodePath(VudRegistryNode* node, VudString* out);
  static VudErr GetNodePathUnderLock(VudRegistryNode* node, VudString* out);

  static void RegisterEventListener(refcount::reffed_ptr<VudRegistryEventListener>* out,
                                    const char* path, uint32_t mask, EventCallback callback,
                                    void* context, VudWorker* worker);
  static VudErr RegisterProdScriptCallback(ProdScriptCallback fn, void* context);
  static void UnregisterProdScriptCallback(ProdScriptCallback fn);
  static void OnRegistryProdScriptReq(VudRegistryNode* node);
};

class VudRegistryMgrInst : public VudBase {
 public:
  class VudRegistryEventCallbackNode;

  // One registered callback. `worker` is held by reference, while `node` is a plain pointer back
  // to the tree node that lists the entry.
  class VudRegistryEventCallbackEntry : public VudRefCounted {
   public:
    uint32_t mask = 0;
    VudRegistryMgr::EventCallback callback = nullptr;
    void* context = nullptr;
    refcount::reffed_ptr<VudWorker> worker;
    VudRegistryEventCallbackNode* node = nullptr;
  };

  // One path in the listener tree. Children are owned through references, and `parent` is a plain
  // pointer upwards.
  class VudRegistryEventCallbackNode : public VudRefCounted {
   public:
    bool IsChildOf(const VudRegistryEventCallbackNode* other) const {
      return path.StartsWith(other->path);
    }
    VudString path;
    VudRegistryEventCallbackNode* parent = nullptr;
    VudVector<refcount::reffed_ptr<VudRegistryEventCallbackEntry>> entries;
    VudVector<refcount::reffed_ptr<VudRegistryEventCallbackNode>> children;
  };

  VudErr AddRegEventCallback(const char* path, uint32_t mask, VudRegistryMgr::EventCallback cb,
                             void* context, VudWorker* worker,
                             refcount::reffed_ptr<VudRegistryEventCallbackEntry>* out);
  void RemoveRegEventCallback(VudRegistryEventCallbackEntry* entry);
  void UpdateRegistryLoadedPrecondition();

  VudMutex* mutex() const { return mutex_; }
  VudRegistryNode* root() const { return root_.get(); }
  VudEventType* event_type() const { return event_type_.get(); }
  VudRegistryServer* server() const { return server_.get(); }

 private:
  friend class VudRegistryMgr;
  struct ProdScriptCallbackRec {
    VudRegistryMgr::ProdScriptCallback fn;
    void* context;
  };

  VudRegistryMgrInst() = default;
  VudErr InitInstance();
  void DeinitInstance();
  VudErr InsertRegistryEventCallbackEntry(VudRegistryEventCallbackEntry* entry, const char* path);
  static void OnRegistryEvent(void* context, VudEvent* event);
  static void CallbackWorkHandler(void* data);
  static void LoadedWorkHandler(void* data);

  VudMutex* mutex_ = nullptr;
  refcount::reffed_ptr<VudRegistryNode> root_;
  refcount::reffed_ptr<VudRegistryServer> server_;
  bool server_added_ = false;
  refcount::reffed_ptr<VudEventType> event_type_;
  VudEventListener* listener_ = nullptr;
  VudMutex* prod_script_mutex_ = nullptr;
  VudVector<ProdScriptCallbackRec> prod_script_callbacks_;
  // Separate from the registry mutex, as is prod_script_mutex_.
  VudMutex* callback_tree_mutex_ = nullptr;
  refcount::reffed_ptr<VudRegistryEventCallbackNode> callback_root_;
  refcount::reffed_ptr<VudWorker> default_worker_;
  bool loaded_ = false;
};

// A registrant's handle on its event callback; dropping it unregisters.
class VudRegistryMgr::VudRegistryEventListener : public VudRefCounted {
 public:
  // The cast moves the entry in, handing over the caller's reference without taking another.
  VudRegistryEventListener(
      VudRegistryMgrInst* mgr,
      refcount::reffed_ptr<VudRegistryMgrInst::VudRegistryEventCallbackEntry> entry)
      : mgr_(mgr), entry_(static_cast<decltype(entry)&&>(entry)) {}
  void Deinit() override;

 private:
  VudRegistryMgrInst* mgr_;
  refcount::reffed_ptr<VudRegistryMgrInst::VudRegistryEventCallbackEntry> entry_;
};

}  // namespace vud
