// Devices appear for the registry's device nodes that answer, and follow
// nodes added and removed later.

#include "vud/vud_device_mgr.h"

#include <atomic>
#include <string>

#include "gtest/gtest.h"
#include "vud/testing/vud_test_env.h"
#include "vud/vud_server.h"
#include "vud/vud_startup_mgr.h"

namespace vud {
namespace {

using refcount::AdoptRef;
using refcount::reffed_ptr;

std::atomic<int> g_live_devices{0};

// A device answers when its node says "present" = 1.
class TestDevice : public VudDevice {
 public:
  TestDevice() { ++g_live_devices; }
  ~TestDevice() override { --g_live_devices; }

 protected:
  VudErr InitDevice() override {
    unsigned int present = 0;
    (void)node()->GetPropValue("present", &present);
    set_present(present != 0);
    return kErrNone;
  }
};

class TestController : public VudDeviceController {
 public:
  explicit TestController(const char* path) : path_(path) {}
  const char* GetRegistryPath() override { return path_.c_str(); }
  VudErr CreateDevice(reffed_ptr<VudDevice>* out) override {
    out->reset(new TestDevice(), refcount::kAdoptRef);
    return kErrNone;
  }

 private:
  std::string path_;
};

class DeviceMgrTest : public testing::VudTestEnv {
 protected:
  void SetUp() override {
    VudTestEnv::SetUp();
    ASSERT_EQ(VudStartupMgr::Init(), kErrNone);
    ASSERT_EQ(VudServerMgr::Init(), kErrNone);
    ASSERT_EQ(VudRegistryMgr::Init(), kErrNone);
    worker_ = NewWorker("probe");
    ASSERT_EQ(VudDeviceMgr::Init(worker_.get()), kErrNone);
  }
  void TearDown() override {
    Settle();
    VudDeviceMgr::Deinit();
    Settle();
    VudRegistryMgr::Deinit();
    VudServerMgr::Deinit();
    VudStartupMgr::Deinit();
    worker_ = nullptr;
    VudTestEnv::TearDown();
  }
  // A device node joins the registry with its properties already set, as a
  // loaded registry's nodes do: the "node added" event may be probed on the
  // probe worker at once, before this thread runs again.
  reffed_ptr<VudRegistryNode> Node(const char* path, int present) {
    reffed_ptr<VudRegistryNode> node;
    EXPECT_EQ(VudRegistryNode::Create("", &node), kErrNone);
    if (!node) return node;
    EXPECT_EQ(node->SetProp("present", present, false), kErrNone);
    EXPECT_EQ(VudRegistryMgr::AddNodeWithPath(path, node.get()), kErrNone);
    return node;
  }
  bool PhysicalDevicesReady() {
    return VudStartupMgr::Instance()->GetPhysicalDevicesReady()->GetIsMet();
  }
  reffed_ptr<VudThreadWorker> worker_;
};

TEST_F(DeviceMgrTest, WithoutControllersDevicesAreReadyAtOnce) {
  ASSERT_EQ(VudDeviceMgr::InitializeDevices(), kErrNone);
  EXPECT_TRUE(PhysicalDevicesReady());
}

TEST_F(DeviceMgrTest, ProbingMakesDevicesForNodesThatAnswer) {
  Node("/dev/i2c0/accel", 1);
  Node("/dev/i2c0/baro", 0);
  Node("/dev/spi1/ppg", 1);
  auto i2c = AdoptRef(new TestController("/dev/i2c0"));
  auto spi = AdoptRef(new TestController("/dev/spi1"));
  VudDeviceMgr::AddController(i2c.get());
  VudDeviceMgr::AddController(spi.get());
  ASSERT_EQ(VudDeviceMgr::InitializeDevices(), kErrNone);
  Settle();
  EXPECT_TRUE(i2c->probed());
  EXPECT_TRUE(spi->probed());
  EXPECT_EQ(i2c->device_count(), 1u);  // the barometer did not answer
  EXPECT_EQ(spi->device_count(), 1u);
  EXPECT_EQ(g_live_devices, 2);
  EXPECT_TRUE(PhysicalDevicesReady());
  VudDeviceMgr::RemoveController(i2c.get());
  VudDeviceMgr::RemoveController(spi.get());
  i2c->Deinit();
  spi->Deinit();
  EXPECT_EQ(g_live_devices, 0);
}

TEST_F(DeviceMgrTest, AddedAndRemovedNodesAddAndRemoveTheirDevices) {
  Node("/dev/i2c0/accel", 1);
  auto i2c = AdoptRef(new TestController("/dev/i2c0"));
  VudDeviceMgr::AddController(i2c.get());
  ASSERT_EQ(VudDeviceMgr::InitializeDevices(), kErrNone);
  Settle();
  ASSERT_EQ(i2c->device_count(), 1u);

  // A new child gets one device; existing ones are not probed again.
  reffed_ptr<VudRegistryNode> mag = Node("/dev/i2c0/mag", 1);
  Settle();
  EXPECT_EQ(i2c->device_count(), 2u);
  ASSERT_EQ(VudRegistryEvent::DispatchNodeAddedEvent(mag.get()), kErrNone);
  Settle();
  EXPECT_EQ(i2c->device_count(), 2u);

  // Removing a node removes exactly its device.
  ASSERT_EQ(mag->Remove(), kErrNone);
  Settle();
  ASSERT_EQ(i2c->device_count(), 1u);
  auto* left = static_cast<VudDevice*>(i2c->devices().head()->owner());
  VudString path;
  ASSERT_EQ(VudRegistryMgr::GetNodePath(left->node(), &path), kErrNone);
  EXPECT_STREQ(path.c_str(), "/dev/i2c0/accel");
  EXPECT_EQ(g_live_devices, 1);
  VudDeviceMgr::RemoveController(i2c.get());
  i2c->Deinit();
}

}  // namespace
}  // namespace vud
