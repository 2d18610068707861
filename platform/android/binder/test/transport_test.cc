// Binder across processes: a helper process serves "vek.test.IEcho" and this
// process calls it through the socket transport.

#include <android/binder_auto_utils.h>
#include <android/binder_ibinder.h>
#include <android/binder_manager.h>
#include <android/binder_process.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "pathroot/pathroot.h"
#include "test_util.h"

namespace {

using ndk::ScopedAParcel;
using ndk::SpAIBinder;
using vek::binder_ndk::testing::ChildProcess;
using vek::binder_ndk::testing::TestRoot;

// None of the binders made here carries user data, so creation yields null and destruction has
// nothing to free.
void* NoData(void*) { return nullptr; }
void NoDestroy(void*) {}
// For classes whose objects live in the server: this process only calls them, so the handler
// refuses every code.
binder_status_t NoTransact(AIBinder*, transaction_code_t, const AParcel*, AParcel*) {
  return STATUS_UNKNOWN_TRANSACTION;
}

// A proxy needs a class before AIBinder_prepareTransaction accepts it, and the class's descriptor
// must equal the one the server defined. The static defines the class once, so every association
// uses the same pointer.
AIBinder_Class* EchoClass() {
  static AIBinder_Class* clazz =
      AIBinder_Class_define("vek.test.IEcho", NoData, NoDestroy, NoTransact);
  return clazz;
}
AIBinder_Class* SessionClass() {
  static AIBinder_Class* clazz =
      AIBinder_Class_define("vek.test.ISession", NoData, NoDestroy, NoTransact);
  return clazz;
}
AIBinder_Class* ExtensionClass() {
  static AIBinder_Class* clazz =
      AIBinder_Class_define("vek.test.IExtension", NoData, NoDestroy, NoTransact);
  return clazz;
}

// Numbers that the server sends back to this process's callback binder.
struct Received {
  // Guards the values, which binder threads append while a test thread waits. The death recipient
  // test borrows this mutex and condition variable for its own counter.
  std::mutex mutex;
  std::condition_variable cv;
  std::vector<int32_t> values;
  int deaths = 0;
};
Received g_received;

// The class of the one binder that lives in this process and is called by the server. Its handler
// runs on a pool thread, not on the test's thread, so it reports through g_received.
AIBinder_Class* CallbackClass() {
  static AIBinder_Class* clazz = AIBinder_Class_define(
      "vek.test.ICallback", NoData, NoDestroy,
      [](AIBinder*, transaction_code_t code, const AParcel* in, AParcel*) -> binder_status_t {
        int32_t n = 0;
        if (code != 1 || AParcel_readInt32(in, &n) != STATUS_OK) return STATUS_BAD_VALUE;
        std::lock_guard lock(g_received.mutex);
        g_received.values.push_back(n);
        g_received.cv.notify_all();
        return STATUS_OK;
      });
  return clazz;
}

// The length counts the terminating NUL: for "hello" it is 6, the string is resized to 5, and the
// NUL lands on the string's own terminator. A null string, reported with a negative length, is
// refused.
bool StringAllocator(void* data, int32_t length, char** buffer) {
  if (length <= 0) return false;
  auto* s = static_cast<std::string*>(data);
  s->resize(static_cast<size_t>(length) - 1);
  *buffer = s->data();
  return true;
}

// Gives each test its own server process and a proxy to its echo service, so server state such as
// the session count starts from zero.
class TransportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Comes before any Binder call, because the transport places its socket under the root.
    TestRoot();
    // Callbacks from the server need threads here to run on while the test's own thread is blocked
    // waiting for them.
    ABinderProcess_startThreadPool();
    // The test's name is part of the service name, so a lookup cannot find the service of a
    // different test.
    name_ = std::string("vek.test.IEcho/") +
            ::testing::UnitTest::GetInstance()->current_test_info()->name();
    server_ = std::make_unique<ChildProcess>(std::vector<std::string>{BINDER_TEST_SERVER, name_});
    ASSERT_GT(server_->pid(), 0);
    // Spawning returns before the child has registered anything, so this waits for the name to
    // appear instead of checking once.
    service_.set(AServiceManager_waitForService(name_.c_str()));
    ASSERT_NE(service_.get(), nullptr);
    ASSERT_TRUE(AIBinder_associateClass(service_.get(), EchoClass()));
  }
  void TearDown() override {
    // The proxy is released before the server is stopped. Tests that already stopped the server
    // can still pass through here, as a repeated Stop does nothing more.
    service_.set(nullptr);
    server_->Stop();
  }

  std::string name_;
  std::unique_ptr<ChildProcess> server_;
  SpAIBinder service_;
};

TEST_F(TransportTest, TwoWayCallCarriesDataAndTheCallersIdentity) {
  // Confirms that the service is a proxy; a local object would let the rest pass without using the
  // transport.
  EXPECT_TRUE(AIBinder_isRemote(service_.get()));
  EXPECT_EQ(AIBinder_ping(service_.get()), STATUS_OK);
  AParcel* in = nullptr;
  ASSERT_EQ(AIBinder_prepareTransaction(service_.get(), &in), STATUS_OK);
  AParcel_writeInt32(in, 42);
  // The length passed for writing excludes the NUL, unlike the one the allocator receives when
  // reading.
  AParcel_writeString(in, "hello", 5);
  ScopedAParcel out;
  // The transaction takes over the request parcel, so no test deletes it; the reply belongs to
  // ScopedAParcel.
  ASSERT_EQ(AIBinder_transact(service_.get(), 1, &in, out.getR(), FLAG_PRIVATE_LOCAL), STATUS_OK);
  int32_t value = 0;
  std::string text;
  int32_t pid = 0;
  int32_t uid = 0;
  // Reads must follow the order in which the server's code 1 writes: number, text, calling pid,
  // calling uid.
  ASSERT_EQ(AParcel_readInt32(out.get(), &value), STATUS_OK);
  ASSERT_EQ(AParcel_readString(out.get(), &text, StringAllocator), STATUS_OK);
  ASSERT_EQ(AParcel_readInt32(out.get(), &pid), STATUS_OK);
  ASSERT_EQ(AParcel_readInt32(out.get(), &uid), STATUS_OK);
  EXPECT_EQ(value, 42);
  EXPECT_EQ(text, "hello");
  EXPECT_EQ(pid, ::getpid());
  EXPECT_EQ(static_cast<uid_t>(uid), ::getuid());

  // Sockets and their folder are private to this user.
  struct stat st {};
  // Each process's socket is named after its pid, so this is the server's socket, resolved under
  // the shared root.
  std::string socket =
      vek::pathroot::Resolve("/dev/socket/binder/" + std::to_string(server_->pid()));
  ASSERT_EQ(::stat(socket.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(::stat(vek::pathroot::Resolve("/dev/socket/binder").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST_F(TransportTest, RefusalsComeBackFromTheOtherProcess) {
  // An unknown code reaches the handler, which refuses it.
  AParcel* in = nullptr;
  ASSERT_EQ(AIBinder_prepareTransaction(service_.get(), &in), STATUS_OK);
  ScopedAParcel out;
  EXPECT_EQ(AIBinder_transact(service_.get(), 99, &in, out.getR(), 0), STATUS_UNKNOWN_TRANSACTION);
  // Another interface's token never does.
  ASSERT_EQ(AIBinder_prepareTransaction(service_.get(), &in), STATUS_OK);
  // Moves back into the header that AIBinder_prepareTransaction wrote, so that the next string
  // replaces the interface name in it.
  AParcel_setDataPosition(in, 12);
  AParcel_writeString(in, "vek.test.IOther", 15);
  EXPECT_EQ(AIBinder_transact(service_.get(), 1, &in, out.getR(), 0), STATUS_BAD_TYPE);
  // Neither does a parcel cut short.
  ASSERT_EQ(AIBinder_prepareTransaction(service_.get(), &in), STATUS_OK);
  // Code 1 expects a number and a string. The server reads the 1, then runs out of data at the
  // string and returns that status before writing a reply.
  AParcel_writeInt32(in, 1);
  EXPECT_EQ(AIBinder_transact(service_.get(), 1, &in, out.getR(), 0), STATUS_NOT_ENOUGH_DATA);
  // A class of another descriptor does not fit the remote object.
  EXPECT_FALSE(AIBinder_associateClass(service_.get(), SessionClass()));
}

// Covers two one-way legs: each call carries the callback binder and a number to the server, which
// sends the number back through that binder. Both legs must keep the order for 0 to 49 to arrive
// in sequence.
TEST_F(TransportTest, OneWayCallbacksArriveInOrder) {
  SpAIBinder callback(AIBinder_new(CallbackClass(), nullptr));
  {
    std::lock_guard lock(g_received.mutex);
    g_received.values.clear();
  }
  constexpr int kCalls = 50;
  for (int i = 0; i < kCalls; ++i) {
    AParcel* in = nullptr;
    ASSERT_EQ(AIBinder_prepareTransaction(service_.get(), &in), STATUS_OK);
    AParcel_writeStrongBinder(in, callback.get());
    AParcel_writeInt32(in, i);
    ScopedAParcel out;
    ASSERT_EQ(AIBinder_transact(service_.get(), 2, &in, out.getR(), FLAG_ONEWAY), STATUS_OK);
  }
  std::unique_lock lock(g_received.mutex);
  // One-way calls return before they are handled, so the test must wait for the last number before
  // it compares.
  g_received.cv.wait(lock, [] { return g_received.values.size() == kCalls; });
  for (int i = 0; i < kCalls; ++i) EXPECT_EQ(g_received.values[static_cast<size_t>(i)], i);
}

TEST_F(TransportTest, ObjectsLiveWhileAnotherProcessHoldsThem) {
  // Asks a session how many sessions the server has alive; the count includes the session being
  // asked.
  auto sessions_alive = [](AIBinder* session) {
    AParcel* in = nullptr;
    EXPECT_EQ(AIBinder_prepareTransaction(session, &in), STATUS_OK);
    ScopedAParcel out;
    int32_t count = -1;
    EXPECT_EQ(AIBinder_transact(session, 1, &in, out.getR(), 0), STATUS_OK);
    EXPECT_EQ(AParcel_readInt32(out.get(), &count), STATUS_OK);
    return count;
  };
  auto new_session = [&] {
    AParcel* in = nullptr;
    EXPECT_EQ(AIBinder_prepareTransaction(service_.get(), &in), STATUS_OK);
    // The reply parcel is freed when the lambda returns, leaving the returned pointer as the
    // reference that the test controls. A longer-lived reply could keep the session alive after
    // first is cleared.
    ScopedAParcel out;
    EXPECT_EQ(AIBinder_transact(service_.get(), 3, &in, out.getR(), 0), STATUS_OK);
    SpAIBinder session;
    EXPECT_EQ(AParcel_readStrongBinder(out.get(), session.getR()), STATUS_OK);
    EXPECT_TRUE(AIBinder_associateClass(session.get(), SessionClass()));
    return session;
  };
  SpAIBinder first = new_session();
  SpAIBinder second = new_session();
  // The server dropped its own references; this process keeps both alive.
  EXPECT_EQ(sessions_alive(second.get()), 2);
  // Drops this process's reference to one of two sessions, so the server destroys it and the count
  // goes from 2 to 1.
  first.set(nullptr);
  // The release travels before the next call on the same connection.
  EXPECT_EQ(sessions_alive(second.get()), 1);
}

// The extension is a separate remote object with its own descriptor, so it needs its own class
// before it can be called.
TEST_F(TransportTest, ExtensionIsFetchedFromTheOtherProcess) {
  SpAIBinder extension;
  ASSERT_EQ(AIBinder_getExtension(service_.get(), extension.getR()), STATUS_OK);
  ASSERT_NE(extension.get(), nullptr);
  ASSERT_TRUE(AIBinder_associateClass(extension.get(), ExtensionClass()));
  AParcel* in = nullptr;
  ASSERT_EQ(AIBinder_prepareTransaction(extension.get(), &in), STATUS_OK);
  ScopedAParcel out;
  ASSERT_EQ(AIBinder_transact(extension.get(), 1, &in, out.getR(), 0), STATUS_OK);
  std::string text;
  ASSERT_EQ(AParcel_readString(out.get(), &text, StringAllocator), STATUS_OK);
  EXPECT_EQ(text, "extension");
}

TEST_F(TransportTest, DeathRecipientsHearWhenTheOtherProcessEnds) {
  ndk::ScopedAIBinder_DeathRecipient recipient(AIBinder_DeathRecipient_new([](void* cookie) {
    std::lock_guard lock(g_received.mutex);
    ++*static_cast<int*>(cookie);
    g_received.cv.notify_all();
  }));
  // Static, so the cookie's address stays valid for a late notice and the captureless wait
  // predicate can read it. The assignment below resets it if the test runs again in the same
  // process.
  static int deaths;
  deaths = 0;
  ASSERT_EQ(AIBinder_linkToDeath(service_.get(), recipient.get(), &deaths), STATUS_OK);
  server_->Stop();
  {
    std::unique_lock lock(g_received.mutex);
    // Stop returns once the process is reaped, but the notice arrives on another thread, hence the
    // wait.
    g_received.cv.wait(lock, [] { return deaths == 1; });
  }
  EXPECT_FALSE(AIBinder_isAlive(service_.get()));
  EXPECT_EQ(AIBinder_ping(service_.get()), STATUS_DEAD_OBJECT);
  EXPECT_EQ(AIBinder_linkToDeath(service_.get(), recipient.get(), &deaths), STATUS_DEAD_OBJECT);
  // The registration of the ended process is no longer found.
  EXPECT_EQ(AServiceManager_checkService(name_.c_str()), nullptr);
}

// Links made while the other process ends: each one that succeeded hears
// of the death (none is lost between the check for a dead binder and the
// death's notifications), and the first refused one comes after it.
TEST_F(TransportTest, ALinkMadeAsTheProcessEndsHearsTheDeath) {
  struct Deaths {
    std::mutex mutex;
    std::condition_variable cv;
    // Notices received per link, indexed by cookie.
    std::vector<uint8_t> died;
    bool batch_done = false;
  };
  static Deaths deaths;
  constexpr int kMaxLinks = 1 << 18;  // more than are made before the end is seen
  for (int round = 0; round < 24; ++round) {
    // The fixture has already prepared round 0; later rounds need a new server and proxy, as the
    // previous server has ended.
    if (round > 0) SetUp();
    {
      std::lock_guard lock(deaths.mutex);
      // Sized in full before the first link, so a notice can index it at any time without the
      // vector growing.
      deaths.died.assign(kMaxLinks, 0);
      deaths.batch_done = false;
    }
    ndk::ScopedAIBinder_DeathRecipient recipient(AIBinder_DeathRecipient_new([](void* cookie) {
      std::lock_guard lock(deaths.mutex);
      // The cookie is the link's index cast to a pointer, and is never dereferenced.
      ++deaths.died[static_cast<size_t>(reinterpret_cast<intptr_t>(cookie))];
    }));
    // The first link's unlinked hook runs after every death notice of the
    // batch.
    ndk::ScopedAIBinder_DeathRecipient sentinel(AIBinder_DeathRecipient_new([](void*) {}));
    AIBinder_DeathRecipient_setOnUnlinked(sentinel.get(), [](void*) {
      std::lock_guard lock(deaths.mutex);
      deaths.batch_done = true;
      deaths.cv.notify_all();
    });
    // Must be linked before the linker thread starts, since the end of the batch is recognised by
    // this link being the first.
    ASSERT_EQ(AIBinder_linkToDeath(service_.get(), sentinel.get(), nullptr), STATUS_OK);
    std::atomic<int> linked{0};
    std::thread linker([&] {
      for (intptr_t cookie = 0; cookie < kMaxLinks; ++cookie) {
        const binder_status_t status =
            AIBinder_linkToDeath(service_.get(), recipient.get(), reinterpret_cast<void*>(cookie));
        if (status != STATUS_OK) {
          EXPECT_EQ(status, STATUS_DEAD_OBJECT);
          break;
        }
        // Holds the number of successful links: if cookie 1000 is the first refused, it stays at
        // 1000 and cookies 0 to 999 are checked.
        linked = static_cast<int>(cookie) + 1;
      }
    });
    // Runs while the other thread is still linking, which produces the overlap under test.
    server_->Stop();
    // After the join the link count is final.
    linker.join();
    std::unique_lock lock(deaths.mutex);
    deaths.cv.wait(lock, [] { return deaths.batch_done; });
    for (int cookie = 0; cookie < linked; ++cookie) {
      // Exactly one notice is required: 0 means a lost death, 2 a repeated one.
      ASSERT_EQ(deaths.died[static_cast<size_t>(cookie)], 1)
          << "round " << round << " link " << cookie;
    }
    // The recipients' hooks take this mutex, so it is released before the proxy is dropped.
    lock.unlock();
    service_.set(nullptr);
  }
}

}  // namespace
