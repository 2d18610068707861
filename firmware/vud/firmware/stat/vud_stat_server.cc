#define PW_LOG_MODULE_NAME "VUD"

#include "vud/vud_stat_server.h"

#include <cstring>

#include "pw_log/log.h"

namespace vud {
namespace {

refcount::reffed_ptr<VudStatServer> g_server;

}  // namespace

VudErr VudStatMgr::InitServer() {
  VudStatServer* server = new (kVudHeapMain) VudStatServer();
  if (server == nullptr) {
    PW_LOG_ERROR("Failed to create a VUD statistics server.");
    return kErrNoMem;
  }
  refcount::reffed_ptr<VudStatServer> held(server, refcount::kAdoptRef);
  const VudErr err = VudServerMgr::AddServer(server);
  if (err != kErrNone) return err;
  g_server = static_cast<refcount::reffed_ptr<VudStatServer>&&>(held);
  return kErrNone;
}

void VudStatMgr::DeinitServer() {
  if (!g_server) return;
  VudServerMgr::RemoveServer(g_server.get());
  g_server = nullptr;
}

VudStatServer::VudStatServer() : VudServer(&kVudStatServerUuid) { set_name("Statistics"); }

VudErr VudStatServer::ProcessReq(VudServerReq* req) {
  switch (req->GetReqType()) {
    case kVudReqStatGetRows:
      return ProcessGetRowsReq(req);
    case kVudReqStatList:
      return ProcessListReq(req);
    case kVudReqStatReset:
      return ProcessResetReq(req);
    default:
      return VudServer::ProcessReq(req);
  }
}

VudErr VudStatServer::ProcessListReq(VudServerReq* req) {
  VudVector<VudString> names;
  VudErr err = VudStatMgr::ListTables(&names);
  if (err != kErrNone) return err;
  flatbuffers::FlatBufferBuilder fbb(kVudFbbInitialSize);
  VudVector<flatbuffers::Offset<VudMsgStatTableName>> list;
  if (list.resize(names.size()) != kErrNone) {
    PW_LOG_ERROR("Failed to allocate name list.");
    return kErrNoMem;
  }
  for (uint32_t i = 0; i < names.size(); ++i) {
    auto name =
        fbb.CreateVector(reinterpret_cast<const uint8_t*>(names[i].c_str()), names[i].length() + 1);
    list[i] = CreateVudMsgStatTableName(fbb, name);
  }
  fbb.Finish(CreateVudMsgStatListResp(fbb, fbb.CreateVector(list.data(), list.size())));
  VudServerResp resp;
  resp.SetRespType(kVudReqStatList);
  resp.SetData(fbb.GetBufferPointer(), fbb.GetSize());
  return SendResp(req, &resp);
}

VudErr VudStatServer::ProcessResetReq(VudServerReq* req) {
  const VudMsgStatReq* reset = nullptr;
  VudErr err = req->GetMsgReq(&reset);
  if (err != kErrNone) return err;
  const char* name = nullptr;
  if ((err = VudFlatBuffersGetCString(reset->name(), &name)) != kErrNone) return err;
  PW_LOG_INFO("Received reset request for statistics: %s", name);
  if ((err = VudStatMgr::ResetTable(name)) != kErrNone) return err;
  VudServerResp resp;
  resp.SetRespType(kVudReqStatReset);
  return SendResp(req, &resp);
}

VudErr VudStatServer::ProcessGetRowsReq(VudServerReq* req) {
  const VudMsgStatGetRowsReq* get = nullptr;
  VudErr err = req->GetMsgReq(&get);
  if (err != kErrNone) return err;
  if (get->name() == nullptr) {
    PW_LOG_ERROR("No VUD statistics name.");
    return kErrInvalidMsg;
  }
  const char* name = nullptr;
  if (VudFlatBuffersGetCString(get->name(), &name) != kErrNone) {
    PW_LOG_ERROR("Invalid VUD statistics name.");
    return kErrInvalidMsg;
  }
  PW_LOG_INFO("Received request for statistics: %s", name);
  refcount::reffed_ptr<VudStatTable> table;
  if ((err = VudStatMgr::FindTable(name, &table)) != kErrNone) return err;
  const VudStatRecDesc* desc = table->desc();

  flatbuffers::FlatBufferBuilder fbb(kVudFbbInitialSize);
  VudVector<flatbuffers::Offset<VudMsgStatColDesc>> cols;
  if (cols.resize(desc->field_count) != kErrNone) {
    PW_LOG_ERROR("Failed to allocate column descriptor list of length %u.",
                 static_cast<unsigned>(desc->field_count));
    return kErrNoMem;
  }
  for (uint32_t i = 0; i < desc->field_count; ++i) {
    const VudStatFieldDesc& f = desc->fields[i];
    auto col_name =
        fbb.CreateVector(reinterpret_cast<const uint8_t*>(f.name), std::strlen(f.name) + 1);
    cols[i] = CreateVudMsgStatColDesc(fbb, static_cast<int32_t>(f.type), col_name);
  }

  // A negative first index from the peer reads as past the end.
  const int64_t total = table->GetRowCount();
  const int64_t first = get->first_row_index();
  const int64_t available = first >= 0 && total >= first ? total - first : 0;
  const int64_t max = get->max_row_count();
  int64_t count = max >= 1 && available >= max ? max : available;
  if (get->allow_partial() && count > kMaxPartialRows) count = kMaxPartialRows;

  VudVector<flatbuffers::Offset<VudMsgStatRow>> rows;
  if (rows.resize(static_cast<uint32_t>(count)) != kErrNone) {
    PW_LOG_ERROR("Failed to allocate statistic row list of length %d.", static_cast<int>(count));
    return kErrNoMem;
  }
  VudVector<flatbuffers::Offset<VudMsgStatVal>> vals;
  if (vals.resize(desc->field_count) != kErrNone) {
    PW_LOG_ERROR("Failed to allocate statistic value list of length %u.",
                 static_cast<unsigned>(desc->field_count));
    return kErrNoMem;
  }
  for (int64_t i = 0; i < count; ++i) {
    refcount::reffed_ptr<VudStatRow> row;
    if ((err = table->GetRow(static_cast<int>(first + i), &row)) != kErrNone) return err;
    VudStatData snapshot;
    if ((err = row->GetSnapshot(&snapshot)) != kErrNone) return err;
    for (uint32_t c = 0; c < desc->field_count; ++c) {
      const VudStatFieldDesc& f = desc->fields[c];
      vals[c] = CreateVudMsgStatVal(fbb, fbb.CreateVector(snapshot.buffer() + f.offset, f.size));
    }
    rows[static_cast<uint32_t>(i)] =
        CreateVudMsgStatRow(fbb, fbb.CreateVector(vals.data(), vals.size()));
  }
  auto col_list = fbb.CreateVector(cols.data(), cols.size());
  auto row_list = fbb.CreateVector(rows.data(), rows.size());
  fbb.Finish(CreateVudMsgStatGetRowsResp(fbb, col_list, row_list, static_cast<int32_t>(total),
                                         get->first_row_index()));
  VudServerResp resp;
  resp.SetRespType(kVudReqStatGetRows);
  resp.SetData(fbb.GetBufferPointer(), fbb.GetSize());
  return SendResp(req, &resp);
}

}  // namespace vud
