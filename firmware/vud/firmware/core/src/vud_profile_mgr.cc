#include "vud/vud_profile_mgr.h"

namespace vud {
namespace {

constexpr VudStatFieldDesc kProfileFields[] = {
    VUD_STAT_FIELD(VudProfileStat, name, "name", kVudStatTypeString, kVudStatValue),
    VUD_STAT_FIELD(VudProfileStat, op_count, "op_count", kVudStatTypeU64, kVudStatCounter),
};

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

}  // namespace vud
