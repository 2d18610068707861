#define PW_LOG_MODULE_NAME "VUD"

#include <cstring>

#include "pw_log/log.h"
#include "vud/vud_registry.h"
#include "vud/vud_registry_script.h"
#include "vud/vud_startup_mgr.h"

namespace vud {

using refcount::kAddRef;
using refcount::kAdoptRef;
using refcount::reffed_ptr;
using CallbackEntry = VudRegistryMgrInst::VudRegistryEventCallbackEntry;
using CallbackNode = VudRegistryMgrInst::VudRegistryEventCallbackNode;

namespace {

VudRegistryMgrInst* g_inst = nullptr;

// A queued registry callback: one reference on each.
struct CallbackWork {
  CallbackEntry* entry;
  VudRegistryEvent* event;
};

}  // namespace

// --- VudRegistryEvent ------------------------------------------------------------

VudErr VudRegistryEvent::DispatchNodeAddedEvent(VudRegistryNode* node) {
  return Dispatch(kVudRegistryNodeAdded, node, nullptr);
}

VudErr VudRegistryEvent::DispatchNodeRemovedEvent(VudRegistryNode* node) {
  return Dispatch(kVudRegistryNodeRemoved, node, nullptr);
}

VudErr VudRegistryEvent::DispatchPropModifiedEvent(VudRegistryNode* node, const char* prop_name) {
  return Dispatch(kVudRegistryPropModified, node, prop_name);
}

VudErr VudRegistryEvent::Dispatch(uint8_t subtype, VudRegistryNode* node, const char* prop_name) {
  VudRegistryMgrInst* inst = g_inst;
  if (inst == nullptr || !node->DescendsFromNode(inst->root())) return kErrNone;
  VudRegistryEvent* raw = new (kVudHeapMain) VudRegistryEvent();
  if (raw == nullptr) {
    PW_LOG_ERROR("Failed to create a VUD registry event.");
    return kErrNoMem;
  }
  reffed_ptr<VudRegistryEvent> event(raw, kAdoptRef);
  event->subtype_ = subtype;
  event->node_.reset(node);
  VudErr err = VudRegistryMgr::GetNodePath(node, &event->path_);
  if (err == kErrNone && prop_name != nullptr) err = event->prop_name_.assign(prop_name);
  if (err != kErrNone) return err;
  inst->event_type()->Dispatch(event.get());
  return kErrNone;
}

bool VudRegistryEvent::PropMayHaveChanged(const char* path, const char* prop) const {
  if (subtype_ == kVudRegistryPropModified) {
    return std::strcmp(path_.c_str(), path) == 0 && std::strcmp(prop_name_.c_str(), prop) == 0;
  }
  return VudString::StartsWith(path, path_);
}

// --- VudRegistryMgr --------------------------------------------------------------

VudErr VudRegistryMgr::Init() {
  PW_CHECK(g_inst == nullptr);
  VudRegistryMgrInst* inst = new (kVudHeapMain) VudRegistryMgrInst();
  if (inst == nullptr) {
    PW_LOG_ERROR("Failed to create VUD registry manager instance.");
    return kErrNoMem;
  }
  g_inst = inst;
  const VudErr err = inst->InitInstance();
  if (err != kErrNone) Deinit();
  return err;
}

void VudRegistryMgr::Deinit() {
  if (g_inst == nullptr) return;
  g_inst->DeinitInstance();
  delete g_inst;
  g_inst = nullptr;
}

VudRegistryMgrInst* VudRegistryMgr::Instance() { return g_inst; }

VudMutex* VudRegistryMgr::GetMutex() {
  PW_CHECK(g_inst != nullptr && g_inst->mutex_ != nullptr, "registry manager not initialised");
  return g_inst->mutex_;
}

VudRegistryNode* VudRegistryMgr::GetRootNode() {
  return g_inst != nullptr ? g_inst->root_.get() : nullptr;
}

VudErr VudRegistryMgr::FindNodeByPath(const char* path, reffed_ptr<VudRegistryNode>* out) {
  return GetRootNode()->FindNodeByPath(path, out);
}

VudErr VudRegistryMgr::AddNodeWithPath(const char* path, reffed_ptr<VudRegistryNode>* out) {
  return GetRootNode()->AddNodeWithPath(path, out);
}

VudErr VudRegistryMgr::AddNodeWithPath(const char* path, VudRegistryNode* node) {
  return GetRootNode()->AddNodeWithPath(path, node);
}

VudErr VudRegistryMgr::GetNodePath(VudRegistryNode* node, VudString* out) {
  VudLockGuard lock(GetMutex());
  return GetNodePathUnderLock(node, out);
}

VudErr VudRegistryMgr::GetNodePathUnderLock(VudRegistryNode* node, VudString* out) {
  if (node == GetRootNode()) return out->assign("/");
  // Measure, then fill from the end.
  size_t length = 0;
  for (VudRegistryNode* n = node; n != nullptr; n = n->parent()) {
    length += std::strlen(n->name()) + (n->parent() != nullptr ? 1 : 0);
  }
  if (length >= UINT32_MAX) return kErrNoSpace;
  char* buffer = static_cast<char*>(VudAlloc(kVudHeapMain, static_cast<uint32_t>(length + 1)));
  if (buffer == nullptr) return kErrNoMem;
  size_t pos = length;
  buffer[pos] = '\0';
  for (VudRegistryNode* n = node; n != nullptr; n = n->parent()) {
    const size_t len = std::strlen(n->name());
    pos -= len;
    std::memcpy(buffer + pos, n->name(), len);
    if (n->parent() != nullptr) buffer[--pos] = '/';
  }
  const VudErr err = out->assign(buffer, static_cast<uint32_t>(length));
  VudFree(buffer);
  return err;
}

void VudRegistryMgr::RegisterEventListener(reffed_ptr<VudRegistryEventListener>* out,
                                           const char* path, uint32_t mask, EventCallback callback,
                                           void* context, VudWorker* worker) {
  *out = nullptr;
  reffed_ptr<CallbackEntry> entry;
  VudErr err = g_inst != nullptr
                   ? g_inst->AddRegEventCallback(path, mask, callback, context, worker, &entry)
                   : kErrInvalidState;
  if (err == kErrNone) {
    VudRegistryEventListener* listener = new (kVudHeapMain) VudRegistryEventListener(g_inst, entry);
    if (listener != nullptr) {
      out->reset(listener, kAdoptRef);
      return;
    }
    g_inst->RemoveRegEventCallback(entry.get());
  }
  PW_LOG_ERROR("Failed to register registry event listener on path: %s", path);
}

void VudRegistryMgr::VudRegistryEventListener::Deinit() {
  if (entry_) mgr_->RemoveRegEventCallback(entry_.get());
  entry_ = nullptr;
}

VudErr VudRegistryMgr::RegisterProdScriptCallback(ProdScriptCallback fn, void* context) {
  VudLockGuard lock(g_inst->prod_script_mutex_);
  for (auto& rec : g_inst->prod_script_callbacks_) {
    if (rec.fn == fn) return kErrAlreadyExists;
  }
  return g_inst->prod_script_callbacks_.push_back({fn, context});
}

void VudRegistryMgr::UnregisterProdScriptCallback(ProdScriptCallback fn) {
  VudLockGuard lock(g_inst->prod_script_mutex_);
  auto& list = g_inst->prod_script_callbacks_;
  for (uint32_t i = 0; i < list.size(); ++i) {
    if (list[i].fn == fn) {
      (void)list.erase(i);
      return;
    }
  }
}

void VudRegistryMgr::OnRegistryProdScriptReq(VudRegistryNode* node) {
  VudLockGuard lock(g_inst->prod_script_mutex_);
  for (auto& rec : g_inst->prod_script_callbacks_) rec.fn(rec.context, node);
}

// --- VudRegistryMgrInst ------------------------------------------------------------

VudErr VudRegistryMgrInst::InitInstance() {
  VudErr err = VudMutex::Create(kVudHeapMain, &mutex_);
  if (err != kErrNone) {
    PW_LOG_ERROR("Failed to create VUD registry mutex with error %d.", static_cast<int>(err));
    return err;
  }
  err = VudMutex::Create(kVudHeapMain, &prod_script_mutex_);
  if (err != kErrNone) {
    PW_LOG_ERROR("Failed to create VUD registry prod script callback mutex with error %d.",
                 static_cast<int>(err));
    return err;
  }
  err = VudMutex::Create(kVudHeapMain, &callback_tree_mutex_);
  if (err != kErrNone) {
    PW_LOG_ERROR("Failed to create VUD registry event callback tree mutex with error %d.",
                 static_cast<int>(err));
    return err;
  }
  err = VudRegistryNode::Create("", &root_);
  if (err != kErrNone) {
    PW_LOG_ERROR("Failed to create VUD registry root node.");
    return err;
  }
  CallbackNode* cb_root = new (kVudHeapMain) CallbackNode();
  err = cb_root == nullptr ? kErrNoMem : cb_root->path.assign("/");
  if (cb_root != nullptr) callback_root_.reset(cb_root, kAdoptRef);
  if (err != kErrNone) {
    PW_LOG_ERROR("Failed to initialize VUD registry event callback tree root node with error %d.",
                 static_cast<int>(err));
    return err;
  }
  VudRegistryServer* server = new (kVudHeapMain) VudRegistryServer();
  if (server == nullptr) {
    PW_LOG_ERROR("Failed to create a VUD registry server.");
    return kErrNoMem;
  }
  server_.reset(server, kAdoptRef);
  err = VudServerMgr::AddServer(server);
  if (err != kErrNone) {
    PW_LOG_ERROR("Failed to create a VUD registry server.");
    return err;
  }
  server_added_ = true;
  VudEventType* type = VudEventType::Create(kVudHeapLowPower);
  if (type == nullptr) {
    PW_LOG_ERROR("Failed to create registry event type.");
    return kErrNoMem;
  }
  event_type_.reset(type, kAdoptRef);
  err = type->AddListener(&OnRegistryEvent, this, &listener_);
  if (err != kErrNone) return err;
  err = VudWorkMgr::GetDefaultWorker(&default_worker_);
  if (err != kErrNone) return err;
  UpdateRegistryLoadedPrecondition();
  return kErrNone;
}

void VudRegistryMgrInst::DeinitInstance() {
  if (listener_ != nullptr) event_type_->RemoveListener(listener_);
  listener_ = nullptr;
  event_type_ = nullptr;
  if (server_added_) VudServerMgr::RemoveServer(server_.get());
  server_added_ = false;
  server_ = nullptr;
  root_ = nullptr;
  callback_root_ = nullptr;
  default_worker_ = nullptr;
  prod_script_callbacks_.clear();
  VudMutex::Destroy(&callback_tree_mutex_);
  VudMutex::Destroy(&prod_script_mutex_);
  VudMutex::Destroy(&mutex_);
}

VudErr VudRegistryMgrInst::AddRegEventCallback(const char* path, uint32_t mask,
                                               VudRegistryMgr::EventCallback cb, void* context,
                                               VudWorker* worker, reffed_ptr<CallbackEntry>* out) {
  CallbackEntry* raw = new (kVudHeapMain) CallbackEntry();
  if (raw == nullptr) return kErrNoMem;
  reffed_ptr<CallbackEntry> entry(raw, kAdoptRef);
  entry->mask = mask;
  entry->callback = cb;
  entry->context = context;
  entry->worker.reset(worker);
  const VudErr err = InsertRegistryEventCallbackEntry(entry.get(), path);
  if (err != kErrNone) return err;
  *out = static_cast<reffed_ptr<CallbackEntry>&&>(entry);
  return kErrNone;
}

VudErr VudRegistryMgrInst::InsertRegistryEventCallbackEntry(CallbackEntry* entry,
                                                            const char* path) {
  VudLockGuard lock(callback_tree_mutex_);
  CallbackNode* cur = callback_root_.get();
  while (VudString::StartsWith(path, cur->path)) {
    if (std::strcmp(cur->path.c_str(), path) == 0) {
      VudErr err = cur->entries.push_back(reffed_ptr<CallbackEntry>(entry, kAddRef));
      if (err == kErrNone) entry->node = cur;
      return err;
    }
    CallbackNode* next = nullptr;
    for (auto& child : cur->children) {
      if (VudString::StartsWith(path, child->path)) {
        next = child.get();
        break;
      }
    }
    if (next == nullptr) break;
    cur = next;
  }
  CallbackNode* raw = new (kVudHeapMain) CallbackNode();
  if (raw == nullptr) return kErrNoMem;
  reffed_ptr<CallbackNode> node(raw, kAdoptRef);
  VudErr err = node->path.assign(path);
  if (err == kErrNone) err = node->entries.push_back(reffed_ptr<CallbackEntry>(entry, kAddRef));
  if (err == kErrNone) err = cur->children.reserve(cur->children.size() + 1);
  if (err != kErrNone) return err;
  // Move under the new node every child of `cur` that lies below it.
  for (uint32_t i = 0; i < cur->children.size();) {
    if (cur->children[i]->IsChildOf(node.get())) {
      err = node->children.push_back(cur->children[i]);
      if (err != kErrNone) return err;
      cur->children[i]->parent = node.get();
      (void)cur->children.erase(i);
    } else {
      ++i;
    }
  }
  node->parent = cur;
  entry->node = node.get();
  return cur->children.push_back(node);
}

void VudRegistryMgrInst::RemoveRegEventCallback(CallbackEntry* entry) {
  VudLockGuard lock(callback_tree_mutex_);
  CallbackNode* node = entry->node;
  if (node == nullptr) return;
  for (uint32_t i = 0; i < node->entries.size(); ++i) {
    if (node->entries[i].get() == entry) {
      (void)node->entries.erase(i);
      break;
    }
  }
  entry->node = nullptr;
  CallbackNode* parent = node->parent;
  if (!node->entries.empty() || parent == nullptr) return;
  if (parent->children.reserve(parent->children.size() + node->children.size()) != kErrNone) {
    return;  // the empty node stays; it still routes to its children
  }
  for (auto& child : node->children) {
    child->parent = parent;
    (void)parent->children.push_back(child);
  }
  node->children.clear();
  for (uint32_t i = 0; i < parent->children.size(); ++i) {
    if (parent->children[i].get() == node) {
      (void)parent->children.erase(i);
      break;
    }
  }
}

void VudRegistryMgrInst::OnRegistryEvent(void* context, VudEvent* base) {
  auto* inst = static_cast<VudRegistryMgrInst*>(context);
  auto* event = static_cast<VudRegistryEvent*>(base);
  const uint32_t bit = 1u << event->subtype();
  const char* path = event->path();
  VudVector<reffed_ptr<CallbackEntry>> hits;
  {
    VudLockGuard lock(inst->callback_tree_mutex_);
    CallbackNode* cur = inst->callback_root_.get();
    while (cur != nullptr && VudString::StartsWith(path, cur->path)) {
      const bool exact = std::strcmp(cur->path.c_str(), path) == 0;
      for (auto& entry : cur->entries) {
        if ((entry->mask & bit) != 0 &&
            (exact || (entry->mask & kVudRegistryMaskDescendants) != 0)) {
          if (hits.push_back(entry) != kErrNone) {
            PW_LOG_ERROR("Failed to collect registry event callbacks.");
          }
        }
      }
      if (exact) break;
      CallbackNode* next = nullptr;
      for (auto& child : cur->children) {
        if (VudString::StartsWith(path, child->path)) {
          next = child.get();
          break;
        }
      }
      cur = next;
    }
  }
  for (auto& entry : hits) {
    if (!entry->worker) {
      entry->callback(entry->context, event);
      continue;
    }
    entry->AddRef();
    event->AddRef();
    CallbackWork work{entry.get(), event};
    if (entry->worker->Enqueue(&CallbackWorkHandler, &work, sizeof(work)) != kErrNone) {
      PW_LOG_ERROR("Failed to queue a registry event callback.");
      entry->Unref();
      event->Unref();
    }
  }
  if (event->PropMayHaveChanged("/", "loaded")) inst->UpdateRegistryLoadedPrecondition();
}

void VudRegistryMgrInst::CallbackWorkHandler(void* data) {
  auto* work = static_cast<CallbackWork*>(data);
  work->entry->callback(work->entry->context, work->event);
  work->entry->Unref();
  work->event->Unref();
}

void VudRegistryMgrInst::UpdateRegistryLoadedPrecondition() {
  int loaded = 0;
  if (loaded_ || root_->GetPropValue("loaded", &loaded) != kErrNone || loaded == 0) return;
  loaded_ = true;
  PW_LOG_INFO("Registry loaded.");
  if (default_worker_->Enqueue(&LoadedWorkHandler, static_cast<void*>(nullptr)) != kErrNone) {
    PW_LOG_ERROR("Failed to queue the registry-loaded work.");
    loaded_ = false;
  }
}

void VudRegistryMgrInst::LoadedWorkHandler(void* data) {
  (void)data;
  if (VudStartupMgr* mgr = VudStartupMgr::Instance()) mgr->GetRegistryLoaded()->SetIsMet();
}

// --- VudRegistryServer -------------------------------------------------------------

VudRegistryServer::VudRegistryServer() : VudServer(&kVudRegistryServerUuid) {
  set_name("Registry");
}

VudErr VudRegistryServer::ProcessReq(VudServerReq* req) {
  switch (req->GetReqType()) {
    case kVudReqRegistryGet:
      return ProcessGetReq(req);
    case kVudReqRegistrySet:
      return ProcessSetReq(req);
    case kVudReqRegistryRemove:
      return ProcessRemoveReq(req);
    case kVudReqRegistryLoadScript:
      return ProcessLoadScriptReq(req);
    case kVudReqRegistryProdScript:
      return ProcessProdScriptReq(req);
    case kVudReqRegistryProdScriptNode:
      return ProcessProdScriptNodeReq(req);
    default:
      return VudServer::ProcessReq(req);
  }
}

namespace {

VudErr GetPath(const flatbuffers::Vector<int8_t>* vec, const char** out) {
  const VudErr err = VudFlatBuffersGetCString(vec, out);
  if (err != kErrNone)
    PW_LOG_ERROR("Failed to get node path with error %d.", static_cast<int>(err));
  return err;
}

flatbuffers::Offset<flatbuffers::Vector<int8_t>> TextVector(flatbuffers::FlatBufferBuilder& fbb,
                                                            const char* text) {
  return fbb.CreateVector(reinterpret_cast<const int8_t*>(text), std::strlen(text) + 1);
}

}  // namespace

VudErr VudRegistryServer::ProcessGetReq(VudServerReq* req) {
  const VudMsgRegistryGetReq* get = nullptr;
  VudErr err = req->GetMsgReq(&get);
  if (err != kErrNone) return err;
  const char* path = nullptr;
  if ((err = GetPath(get->node_path(), &path)) != kErrNone) return err;
  reffed_ptr<VudRegistryNode> node;
  if ((err = VudRegistryMgr::FindNodeByPath(path, &node)) != kErrNone) return err;

  VudVector<VudString> names;
  VudVector<VudString> values;
  if ((err = node->GetPropList(&names, &values)) != kErrNone) return err;
  VudVector<reffed_ptr<VudRegistryNode>> children;
  if ((err = node->GetChildList(&children)) != kErrNone) return err;

  flatbuffers::FlatBufferBuilder fbb(kVudFbbInitialSize);
  VudVector<flatbuffers::Offset<VudMsgRegistryProp>> props;
  if (props.resize(names.size()) != kErrNone) {
    PW_LOG_ERROR("Failed to allocate a list of FlatBuffer registry property table of length %zu.",
                 static_cast<size_t>(names.size()));
    return kErrNoMem;
  }
  for (uint32_t i = 0; i < names.size(); ++i) {
    auto n = TextVector(fbb, names[i].c_str());
    auto v = TextVector(fbb, values[i].c_str());
    props[i] = CreateVudMsgRegistryProp(fbb, n, v);
  }
  VudVector<flatbuffers::Offset<VudMsgRegistryNode>> nodes;
  if (nodes.resize(children.size()) != kErrNone) {
    PW_LOG_ERROR("Failed to allocate a list of FlatBuffer registry node tables of length %zu.",
                 static_cast<size_t>(children.size()));
    return kErrNoMem;
  }
  {
    VudLockGuard lock(VudRegistryMgr::GetMutex());
    for (uint32_t i = 0; i < children.size(); ++i) {
      nodes[i] = CreateVudMsgRegistryNode(fbb, TextVector(fbb, children[i]->name()));
    }
  }
  auto pl = fbb.CreateVector(props.data(), props.size());
  auto cl = fbb.CreateVector(nodes.data(), nodes.size());
  fbb.Finish(CreateVudMsgRegistryGetResp(fbb, pl, cl));
  VudServerResp resp;
  resp.SetRespType(kVudReqRegistryGet);
  resp.SetData(fbb.GetBufferPointer(), fbb.GetSize());
  return SendResp(req, &resp);
}

VudErr VudRegistryServer::ProcessSetReq(VudServerReq* req) {
  const VudMsgRegistrySetReq* set = nullptr;
  VudErr err = req->GetMsgReq(&set);
  if (err != kErrNone) return err;
  const char* path = nullptr;
  if ((err = GetPath(set->node_path(), &path)) != kErrNone) return err;
  reffed_ptr<VudRegistryNode> node;
  if ((err = VudRegistryMgr::AddNodeWithPath(path, &node)) != kErrNone) return err;
  if (set->prop_list() != nullptr) {
    for (const VudMsgRegistryProp* prop : *set->prop_list()) {
      if (prop == nullptr) {
        PW_LOG_ERROR("Failed to get registry property from message.");
        return kErrInvalidMsg;
      }
      const char* name = nullptr;
      if ((err = VudFlatBuffersGetCString(prop->name(), &name)) != kErrNone) {
        PW_LOG_ERROR("Failed to get property name with error %d.", static_cast<int>(err));
        return err;
      }
      const char* value = nullptr;
      if ((err = VudFlatBuffersGetCString(prop->value(), &value)) != kErrNone) {
        PW_LOG_ERROR("Failed to get property value with error %d.", static_cast<int>(err));
        return err;
      }
      if ((err = node->SetProp(name, value, true)) != kErrNone) return err;
    }
  }
  VudServerResp resp;
  resp.SetRespType(kVudReqRegistrySet);
  return SendResp(req, &resp);
}

VudErr VudRegistryServer::ProcessRemoveReq(VudServerReq* req) {
  const VudMsgRegistryRemoveReq* remove = nullptr;
  VudErr err = req->GetMsgReq(&remove);
  if (err != kErrNone) return err;
  const char* path = nullptr;
  if ((err = GetPath(remove->node_path(), &path)) != kErrNone) return err;
  reffed_ptr<VudRegistryNode> node;
  if ((err = VudRegistryMgr::FindNodeByPath(path, &node)) != kErrNone) return err;
  if (remove->prop_name() != nullptr) {
    const char* name = nullptr;
    if ((err = VudFlatBuffersGetCString(remove->prop_name(), &name)) != kErrNone) {
      PW_LOG_ERROR("Failed to get node property name with error %d.", static_cast<int>(err));
      return err;
    }
    err = node->RemoveProp(name);
  } else {
    err = node->Remove();
  }
  if (err != kErrNone) return err;
  VudServerResp resp;
  resp.SetRespType(kVudReqRegistryRemove);
  return SendResp(req, &resp);
}

VudErr VudRegistryServer::ProcessLoadScriptReq(VudServerReq* req) {
  const VudMsgRegistryLoadScriptReq* load = nullptr;
  VudErr err = req->GetMsgReq(&load);
  if (err != kErrNone) return err;
  VudRegistryScriptParser::SetDevCdtInfo(load->cdt());
  VudRegistryScriptParser::SetDevMlbInfo(load->mlb());
  const char* script = nullptr;
  if ((err = VudFlatBuffersGetCString(load->script(), &script)) != kErrNone) {
    PW_LOG_ERROR("Failed to get script to load with error %d.", static_cast<int>(err));
    return err;
  }
  VudRegistryScriptParser parser;
  if ((err = parser.ParseRegScript(script, load->script()->size())) != kErrNone) return err;
  VudServerResp resp;
  resp.SetRespType(kVudReqRegistryLoadScript);
  return SendResp(req, &resp);
}

namespace {

// Answers a produced script: its text and the NUL.
template <typename RespT>
VudErr SendScript(
    VudServer* server, VudServerReq* req, int32_t type, const VudString& script,
    flatbuffers::Offset<RespT> (*create)(flatbuffers::FlatBufferBuilder&,
                                         flatbuffers::Offset<flatbuffers::Vector<int8_t>>)) {
  flatbuffers::FlatBufferBuilder fbb(kVudFbbInitialSize + script.length());
  fbb.Finish(create(fbb, TextVector(fbb, script.c_str())));
  VudServerResp resp;
  resp.SetRespType(type);
  resp.SetData(fbb.GetBufferPointer(), fbb.GetSize());
  return server->SendResp(req, &resp);
}

}  // namespace

VudErr VudRegistryServer::ProduceScript(const flatbuffers::Vector<int8_t>* path_text,
                                        int64_t node_number, VudString* script) {
  const char* path = nullptr;
  VudErr err = GetPath(path_text, &path);
  if (err != kErrNone) return err;
  reffed_ptr<VudRegistryNode> node;
  err = VudRegistryMgr::FindNodeByPath(path, &node);
  if (err == kErrNotFound && std::strcmp(path, "/persist") == 0) {
    err = VudRegistryNode::Create("/persist", &node);
  }
  if (err != kErrNone) return err;
  if (node_number < 0) {
    // The whole subtree: first the data the firmware wants persisted.
    VudRegistryMgr::OnRegistryProdScriptReq(node.get());
    if ((err = script->reserve(2048)) != kErrNone) return err;
    return VudRegistryScriptProducer::ProduceRegScript(node.get(), script);
  }
  if ((err = script->reserve(1024)) != kErrNone) return err;
  return VudRegistryScriptProducer::ProduceRegScriptNode(
      node.get(), static_cast<uint32_t>(node_number), script);
}

VudErr VudRegistryServer::ProcessProdScriptReq(VudServerReq* req) {
  const VudMsgRegistryProdScriptReq* prod = nullptr;
  VudErr err = req->GetMsgReq(&prod);
  VudString script;
  if (err == kErrNone) err = ProduceScript(prod->node_path(), -1, &script);
  if (err != kErrNone) return err;
  return SendScript(this, req, kVudReqRegistryProdScript, script,
                    &CreateVudMsgRegistryProdScriptResp);
}

VudErr VudRegistryServer::ProcessProdScriptNodeReq(VudServerReq* req) {
  const VudMsgRegistryProdScriptNodeReq* prod = nullptr;
  VudErr err = req->GetMsgReq(&prod);
  VudString script;
  if (err == kErrNone) err = ProduceScript(prod->node_path(), prod->node_number(), &script);
  if (err != kErrNone) return err;
  return SendScript(this, req, kVudReqRegistryProdScriptNode, script,
                    &CreateVudMsgRegistryProdScriptNodeResp);
}

}  // namespace vud
