/*
 * Tests small utilities: number and property parsing, log writing, fd watching, log file clean-up,
 * provider registries, service registration and compiled-in flags. Tests that touch files send
 * absolute paths into a temporary directory through TempRoot, and those that check log output set
 * up a ScopedCapture before the call under test. Properties and the default-key provider registry
 * outlive a single test, so their tests clear them at start and end.
 */
#include <android/log.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "android/binder_interface_utils.h"
#include "android/log_capture.h"
#include "bluetooth_hal/testing/virtual_time.h"
#include "bluetooth_hal/util/android_base_wrapper.h"
#include "bluetooth_hal/util/fd_watcher.h"
#include "bluetooth_hal/util/flags.h"
#include "bluetooth_hal/util/log_files.h"
#include "bluetooth_hal/util/logger.h"
#include "bluetooth_hal/util/provider_factory.h"
#include "bluetooth_hal/util/register_hal_service.h"
#include "pathroot/pathroot.h"

namespace bluetooth_hal::util {
namespace {

namespace fs = std::filesystem;

// Redirects absolute paths into a fresh directory for as long as it lives. Host gives the real
// location of such a path, so that a test can prepare or inspect what the code under test sees.
class TempRoot {
 public:
  TempRoot() {
    // mkdtemp writes the chosen name over the X's, so this must be a writable array and not a
    // pointer to a literal.
    char pattern[] = "/tmp/bt_hal_seams_XXXXXX";
    path_ = mkdtemp(pattern);
    root_ = std::make_unique<vek::pathroot::ScopedRoot>(path_);
  }
  ~TempRoot() {
    // Ends the redirection before its directory goes; left to member destruction, that would
    // happen only after remove_all.
    root_.reset();
    fs::remove_all(path_);
  }
  std::string Host(const std::string& path) const { return vek::pathroot::Resolve(path); }

 private:
  std::string path_;
  std::unique_ptr<vek::pathroot::ScopedRoot> root_;
};

TEST(AndroidBaseWrapperTest, ParseUint) {
  struct Case {
    const char* text;
    bool ok;
    // The parsed value when ok is true, otherwise the expected errno.
    int value_or_errno;
  };
  // Leading space and either case of the 0x prefix are accepted, and "010" is decimal 10, not
  // octal 8. 256 is well formed but above the limit of 255, hence ERANGE; a minus sign, trailing
  // letters or missing digits give EINVAL.
  const Case cases[] = {
      {" 42", true, 42},   {"0x1F", true, 31},     {"010", true, 10},     {"0X0a", true, 10},
      {"255", true, 255},  {"256", false, ERANGE}, {"-1", false, EINVAL}, {"12a", false, EINVAL},
      {"", false, EINVAL}, {"0x", false, EINVAL},
  };
  AndroidBaseWrapper& wrapper = AndroidBaseWrapper::GetWrapper();
  for (const Case& c : cases) {
    uint8_t value = 0;
    // Cleared so that an errno left by an earlier case cannot pass for this one's.
    errno = 0;
    EXPECT_EQ(wrapper.ParseUint(c.text, &value, 255), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(value, c.value_or_errno) << c.text;
    } else {
      EXPECT_EQ(errno, c.value_or_errno) << c.text;
    }
  }
}

TEST(AndroidBaseWrapperTest, PropertiesWithDefaults) {
  ClearPropertiesForTesting();
  AndroidBaseWrapper& wrapper = AndroidBaseWrapper::GetWrapper();
  EXPECT_EQ(wrapper.GetProperty("persist.vendor.bluetooth.x", "d"), "d");
  EXPECT_TRUE(wrapper.SetProperty("persist.vendor.bluetooth.x", "on"));
  EXPECT_EQ(wrapper.GetProperty("persist.vendor.bluetooth.x", "d"), "on");
  EXPECT_TRUE(wrapper.GetBoolProperty("persist.vendor.bluetooth.x", false));
  // "maybe" is not a boolean word, so the default comes back; asking with both defaults shows that
  // it is not read as either value.
  wrapper.SetProperty("persist.vendor.bluetooth.x", "maybe");
  EXPECT_TRUE(wrapper.GetBoolProperty("persist.vendor.bluetooth.x", true));
  EXPECT_FALSE(wrapper.GetBoolProperty("persist.vendor.bluetooth.x", false));
  ClearPropertiesForTesting();
}

TEST(LoggerTest, TimestampFormatAndKernelLog) {
  const std::string stamp = Logger::GetLogFormatTimestamp();
  // Twelve characters with colons at 2, 5 and 8, as in 12:34:56:789.
  ASSERT_EQ(stamp.size(), 12u);
  EXPECT_EQ(stamp[2], ':');
  EXPECT_EQ(stamp[5], ':');
  EXPECT_EQ(stamp[8], ':');

  TempRoot root;
  vek::android_log::ScopedCapture capture;
  // The new root has no /dev yet, so the open fails and the failure shows up in the Android log.
  Logger::WriteToKernelLog("no node");
  EXPECT_TRUE(capture.Contains("WriteToKernelLog: Failed to open /dev/kmsg"));
  // An ordinary file takes the node's place, so that the written line can be read back with its
  // prefix.
  fs::create_directories(root.Host("/dev"));
  { std::ofstream touch(root.Host("/dev/kmsg")); }
  Logger::WriteToKernelLog("hello");
  std::ifstream in(root.Host("/dev/kmsg"));
  std::string line;
  std::getline(in, line);
  EXPECT_EQ(line, "bluetooth_hal: hello");
}

TEST(FdWatcherTest, FirstCallbackStaysAndStopWithoutStart) {
  FdWatcher idle;
  // Stopping a watcher that was never started must simply return.
  idle.StopWatching();

  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  // Atomic, as the callbacks may run on another thread than the test's. Declared before the
  // watcher, the counters are also destroyed after it.
  std::atomic<int> first{0};
  std::atomic<int> second{0};
  FdWatcher watcher;
  ASSERT_EQ(watcher.StartWatching(fds[0],
                                  [&](int fd) {
                                    char byte;
                                    // Reading the byte empties the pipe; otherwise the fd would
                                    // stay readable and could trigger the callback again.
                                    if (read(fd, &byte, 1) == 1) ++first;
                                  }),
            0);
  // A second start on a running watcher reports success but keeps the first callback.
  ASSERT_EQ(watcher.StartWatching(fds[0], [&](int) { ++second; }), 0);
  ASSERT_EQ(write(fds[1], "x", 1), 1);
  EXPECT_TRUE(testing::Eventually([&] { return first == 1; }));
  // Stopped before the fds are closed, so that it is not left watching a closed or reused number.
  watcher.StopWatching();
  EXPECT_EQ(second, 0);
  close(fds[0]);
  close(fds[1]);
}

TEST(LogFilesTest, DeleteOldestFilesKeepsNewestMatching) {
  TempRoot root;
  const std::string dir = "/data/vendor/bluetooth";
  fs::create_directories(root.Host(dir));
  const auto now = fs::file_time_type::clock::now();
  for (int i = 0; i < 5; ++i) {
    const std::string path = root.Host(dir + "/snoop_" + std::to_string(i));
    { std::ofstream out(path); }
    // Ages run from 10 hours for snoop_0 down to 6 for snoop_4, so keeping 3 leaves snoop_2 to
    // snoop_4. They are set explicitly because files made this quickly could share a time.
    fs::last_write_time(path, now - std::chrono::hours(10 - i));
  }
  { std::ofstream other(root.Host(dir + "/other")); }
  // The oldest file of all, but its name lacks the prefix, so it must survive.
  fs::last_write_time(root.Host(dir + "/other"), now - std::chrono::hours(100));
  DeleteOldestFiles(dir, std::string("snoop_"), 3);
  EXPECT_FALSE(fs::exists(root.Host(dir + "/snoop_0")));
  EXPECT_FALSE(fs::exists(root.Host(dir + "/snoop_1")));
  for (int i = 2; i < 5; ++i)
    EXPECT_TRUE(fs::exists(root.Host(dir + "/snoop_" + std::to_string(i))));
  EXPECT_TRUE(fs::exists(root.Host(dir + "/other")));
  DeleteOldestFiles("/data/vendor/missing", std::nullopt, 1);  // logged, nothing else
}

// Sides tells the test which provider a factory made: 4 for Square, 3 for Triangle.
struct Shape {
  virtual ~Shape() = default;
  virtual int Sides() const = 0;
};
struct Square : Shape {
  int Sides() const override { return 4; }
};
struct Triangle : Shape {
  int Sides() const override { return 3; }
};

TEST(ProviderFactoryTest, RegistrationsAndDefault) {
  using Registry = MultiKeyProviderFactory<SingleProviderKey, Shape>;
  Registry::ClearForTesting();
  EXPECT_EQ(Registry::Create(SingleProviderKey::kDefault), nullptr);
  // With nothing registered, ProviderFactory falls back to its second type, Square.
  EXPECT_EQ((ProviderFactory<Shape, Square>::Create()->Sides()), 4);

  Registry::RegisterProviderFactory(SingleProviderKey::kDefault,
                                    [] { return std::make_unique<Square>(); });
  // A later registration under the same key replaces the earlier one, so Create now gives the
  // Triangle.
  Registry::RegisterProviderFactory(SingleProviderKey::kDefault,
                                    [] { return std::make_unique<Triangle>(); });
  EXPECT_EQ((ProviderFactory<Shape, Square>::Create()->Sides()), 3);

  // A null factory still counts as registered although Create returns null, so IsRegistered does
  // not promise a provider.
  Registry::RegisterProviderFactory(SingleProviderKey::kDefault, nullptr);
  EXPECT_TRUE(Registry::IsRegistered(SingleProviderKey::kDefault));
  EXPECT_EQ(Registry::Create(SingleProviderKey::kDefault), nullptr);

  using ByNumber = MultiKeyProviderFactory<int, Shape>;
  // A different key type has a registry of its own, and keys must match exactly: 100 does not
  // answer for 101.
  ByNumber::RegisterProviderFactory(100, [] { return std::make_unique<Triangle>(); });
  EXPECT_FALSE(ByNumber::IsRegistered(101));
  EXPECT_EQ(ByNumber::Create(100)->Sides(), 3);
  Registry::ClearForTesting();
}

// Offers a descriptor but a null binder, which makes its registration fail.
struct UnboundService {
  static const char* descriptor;
  ndk::SpAIBinder asBinder() { return ndk::SpAIBinder(); }
};
const char* UnboundService::descriptor = "vendor.test.IUnbound";

// A local Binder service with no methods.
class IEcho : public ndk::ICInterface {
 public:
  static const char* descriptor;
};
const char* IEcho::descriptor = "vendor.test.bluetooth.IEcho";

class Echo : public ndk::BnCInterface<IEcho> {
 protected:
  ndk::SpAIBinder createBinder() override {
    // Static, so the Binder class is defined once however many Echo objects are made.
    static AIBinder_Class* clazz = ndk::ICInterface::defineClass(
        IEcho::descriptor,
        [](AIBinder*, transaction_code_t, const AParcel*, AParcel*) -> binder_status_t {
          return STATUS_UNKNOWN_TRANSACTION;
        },
        nullptr, 0);
    // The Binder class reads its user data back as an ICInterface*, so the pointer is converted to
    // that type before it becomes a void*.
    return ndk::SpAIBinder(AIBinder_new(clazz, static_cast<ndk::ICInterface*>(this)));
  }
};

TEST(RegisterHalServiceTest, ServiceRegisteredUnderDescriptorDefault) {
  vek::android_log::ScopedCapture capture;
  auto service = ndk::SharedRefBase::make<Echo>();
  RegisterHalService(service);
  EXPECT_TRUE(capture.Entries().empty());
  // The instance name is the descriptor plus "/default". checkService returns at once instead of
  // waiting for the service to appear.
  ndk::SpAIBinder found(AServiceManager_checkService("vendor.test.bluetooth.IEcho/default"));
  EXPECT_EQ(found.get(), service->asBinder().get());
}

TEST(RegisterHalServiceTest, RefusedRegistrationIsLogged) {
  vek::android_log::ScopedCapture capture;
  RegisterHalService(std::make_shared<UnboundService>(), "bluetooth_hal.extensions.cs.v1");
  // The second argument serves as the log tag. The whole list is compared, so exactly one message
  // may appear under it.
  EXPECT_EQ(capture.Texts("bluetooth_hal.extensions.cs.v1"),
            std::vector<std::string>{"Could not register vendor.test.IUnbound as a service!"});
}

TEST(FlagsTest, CompiledInValues) {
  namespace flags = com::android::bluetooth::bluetooth_hal::flags;
  // These pin the built-in values: changing a flag means changing its line here too.
  EXPECT_TRUE(flags::async_hci_router());
  EXPECT_FALSE(flags::sco_over_transport());
  EXPECT_TRUE(flags::transport_state_subscription());
}

}  // namespace
}  // namespace bluetooth_hal::util
