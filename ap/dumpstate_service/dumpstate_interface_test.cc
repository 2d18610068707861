// The interface's three calls on the service object: the request checks in
// their order, and the verbose-logging switch in the property store.

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>

#include "android-base/properties.h"
#include "dumpstate.h"
#include "dumpstate_test_root.h"

namespace aidl::android::hardware::dumpstate {
namespace {

using Mode = IDumpstateDevice::DumpstateMode;

class DumpstateInterfaceTest : public testing::DumpstateRootTest {
 protected:
  std::shared_ptr<Dumpstate> dumpstate_ = ::ndk::SharedRefBase::make<Dumpstate>();
};

TEST_F(DumpstateInterfaceTest, InvalidRequestsAreRefusedInOrderWritingNothing) {
  struct Case {
    int mode;
    std::vector<int> fds;  // -2: the report descriptor
    const char* message;
  };
  const Case cases[] = {
      {8, {}, "Invalid mode"},
      {-1, {-2}, "Invalid mode"},
      {0, {}, "No file descriptor"},
      {3, {-1, -2}, "Invalid file descriptor"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    std::vector<::ndk::ScopedFileDescriptor> fds;
    for (int fd : c.fds) fds.emplace_back(fd == -2 ? ::dup(report_) : fd);
    log_.Clear();
    ::ndk::ScopedAStatus status = dumpstate_->dumpstateBoard(fds, static_cast<Mode>(c.mode), 0);
    EXPECT_EQ(status.getExceptionCode(), EX_ILLEGAL_ARGUMENT);
    EXPECT_STREQ(status.getMessage(), c.message);
    if (c.mode == 8) {
      EXPECT_EQ(Log(), std::vector<std::string>{"Invalid mode: 8\n"});
    }
  }
  EXPECT_EQ(Report(), "");
}

TEST_F(DumpstateInterfaceTest, VerboseLoggingPersistsAcrossARestart) {
  bool enabled = true;
  ASSERT_TRUE(dumpstate_->getVerboseLoggingEnabled(&enabled).isOk());
  EXPECT_FALSE(enabled);
  ASSERT_TRUE(dumpstate_->setVerboseLoggingEnabled(true).isOk());
  // A new service object (the restarted service) reads the property.
  auto restarted = ::ndk::SharedRefBase::make<Dumpstate>();
  ASSERT_TRUE(restarted->getVerboseLoggingEnabled(&enabled).isOk());
  EXPECT_TRUE(enabled);
  ASSERT_TRUE(restarted->setVerboseLoggingEnabled(false).isOk());
  ASSERT_TRUE(dumpstate_->getVerboseLoggingEnabled(&enabled).isOk());
  EXPECT_FALSE(enabled);
}

TEST_F(DumpstateInterfaceTest, PropertyThatCannotBeSetIsAnError) {
  // The property's place is taken by a folder: the store cannot write it.
  std::filesystem::create_directories(
      vek::pathroot::Resolve(std::string("/dev/__properties__/") + kVerboseLoggingProperty));
  ::ndk::ScopedAStatus status = dumpstate_->setVerboseLoggingEnabled(true);
  EXPECT_EQ(status.getExceptionCode(), EX_SERVICE_SPECIFIC);
  EXPECT_EQ(status.getServiceSpecificError(), kErrorPropertyNotSet);
  bool enabled = true;
  ASSERT_TRUE(dumpstate_->getVerboseLoggingEnabled(&enabled).isOk());
  EXPECT_FALSE(enabled);
}

}  // namespace
}  // namespace aidl::android::hardware::dumpstate
