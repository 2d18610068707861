#include "vud/vud_profile_mgr.h"

#include <new>

namespace vud {
namespace {

constexpr VudStatFieldDesc kProfileFields[] = {
    VUD_STAT_FIELD(VudProfileStat, name, "name", kVudStatTypeString, kVudStatValue),
    VUD_STAT_FIELD(VudProfileStat, op_count, "op_count", kVudStatTypeU64, kVudStatCounter),
};

VudProfileMgrInstBase* g_profile_mgr = nullptr;
bool g_profile_mgr_owned = false;
alignas(VudProfileMgrInstBase) uint8_t g_profile_mgr_storage[sizeof(VudProfileMgrInstBase)];

}  // namespace

const VudStatRecDesc kVudProfileStatDesc = VUD_STAT_REC_DESC(VudProfileStat, kProfileFields);

VudProfileMgrInstBase::~VudProfileMgrInstBase() { Deinit(); }

VudErr VudProfileMgrInstBase::Init() {
  VudErr err = VudStatMgr::AddTable("profile_stat", &kVudProfileStatDesc, &table_);
  if (err != kErrNone) return err;
  err = PlatformInit();
  if (err != kErrNone) Deinit();
  return err;
}

void VudProfileMgrInstBase::Deinit() {
  if (table_) VudStatMgr::RemoveTable(table_.get());
  table_.reset();
}

VudErr VudProfileMgr::Init(VudProfileMgrInstBase* platform) {
  if (g_profile_mgr != nullptr) return kErrNone;
  const bool owned = platform == nullptr;
  VudProfileMgrInstBase* inst =
      owned ? new (g_profile_mgr_storage) VudProfileMgrInstBase() : platform;
  const VudErr err = inst->Init();
  if (err != kErrNone) {
    if (owned) inst->~VudProfileMgrInstBase();
    return err;
  }
  g_profile_mgr = inst;
  g_profile_mgr_owned = owned;
  return kErrNone;
}

void VudProfileMgr::Deinit() {
  if (g_profile_mgr == nullptr) return;
  g_profile_mgr->Deinit();
  if (g_profile_mgr_owned) g_profile_mgr->~VudProfileMgrInstBase();
  g_profile_mgr = nullptr;
  g_profile_mgr_owned = false;
}

VudProfileMgrInstBase* VudProfileMgr::Instance() { return g_profile_mgr; }

}  // namespace vud
