// Request identifiers and the client's view of responses.

#include "vud/vud_req.h"

#include <vector>

#include "gtest/gtest.h"
#include "vud/testing/vud_test_env.h"

namespace vud {
namespace {

class VudReqTest : public testing::VudTestEnv {};

TEST_F(VudReqTest, RequestIdentifiersSkipZeroWhenTheCounterWraps) {
  VudReqMgr::SetNextReqIdForTest(0xFFFFFFFEu);
  EXPECT_EQ(VudReqMgr::AssignReqId(), 0xFFFFFFFEu);
  EXPECT_EQ(VudReqMgr::AssignReqId(), 0xFFFFFFFFu);
  EXPECT_EQ(VudReqMgr::AssignReqId(), 1u);
  EXPECT_EQ(VudReqMgr::AssignReqId(), 2u);
}

std::vector<uint8_t> Resp(int32_t req_id, VudMsgReqErr err) {
  flatbuffers::FlatBufferBuilder fbb(64);
  fbb.Finish(CreateVudMsgResp(fbb, 0, req_id, err));
  return {fbb.GetBufferPointer(), fbb.GetBufferPointer() + fbb.GetSize()};
}

TEST_F(VudReqTest, ResponsesAreVerifiedAndCarryTheirError) {
  VudResp fresh;
  EXPECT_EQ(fresh.err(), kErrInvalidState);
  EXPECT_EQ(fresh.GetReqId(), 0);

  auto bytes = Resp(42, VudMsgReqErr::NotFound);
  VudResp resp;
  EXPECT_EQ(resp.CopyData(bytes.data(), bytes.size()), kErrNone);
  bytes.assign(bytes.size(), 0);  // the copy is the response's own
  EXPECT_EQ(resp.GetReqId(), 42);
  EXPECT_EQ(resp.err(), kErrNotFound);

  const uint8_t junk[] = {0xff, 0xff, 0xff, 0x7f, 0, 0, 0, 0};
  VudResp bad;
  EXPECT_EQ(bad.CopyData(junk, sizeof(junk)), kErrInvalidMsg);
  EXPECT_EQ(bad.err(), kErrInvalidMsg);
  EXPECT_EQ(bad.CopyData(nullptr, 0), kErrInvalidMsg);

  auto ok = Resp(7, VudMsgReqErr::None);
  VudResp good;
  ASSERT_EQ(good.CopyData(ok.data(), ok.size()), kErrNone);
  VudResp copy;
  EXPECT_EQ(copy.Copy(good), kErrNone);
  EXPECT_EQ(copy.GetReqId(), 7);
  EXPECT_EQ(copy.err(), kErrNone);
  VudResp err_copy;
  EXPECT_EQ(err_copy.Copy(bad), kErrNone);
  EXPECT_EQ(err_copy.err(), kErrInvalidMsg);
}

}  // namespace
}  // namespace vud
