#include "tdmx/vm_file_transfer.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <future>
#include <sstream>

#include "composer/shared_memory_allocator.h"
#include "hostsim/clock.h"
#include "pw_chrono_stl/time_source.h"
#include "tdmx/result.h"
#include "testing/intervm_fixture.h"

namespace tdmx {
namespace {

using testing::FileServer;
using testing::TestServer;

class Notifier final : public IpcServerNotify {
 public:
  void NotifyServerDeath(int* client) override {
    std::lock_guard<std::mutex> lock(mutex_);
    calls_.push_back(client != nullptr ? *client : -1);
  }
  std::vector<int> calls() {
    std::lock_guard<std::mutex> lock(mutex_);
    return calls_;
  }
  // Waits (real time, at most 5 s) for the first call.
  bool WaitForCall() {
    for (int i = 0; i < 5000 && calls().empty(); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return !calls().empty();
  }

 private:
  std::mutex mutex_;
  std::vector<int> calls_;
};

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

std::vector<uint8_t> Answer(const std::vector<uint8_t>& command, size_t size, uint32_t status,
                            uint32_t extra = 0) {
  std::vector<uint8_t> answer(size, 0);
  for (size_t i = 0; i < 8 && i < size; ++i) answer[i] = command[i];
  uint32_t words[] = {static_cast<uint32_t>(size), status, extra};
  for (size_t w = 0; w < 3; ++w) {
    for (size_t b = 0; b < 4 && 8 + 4 * w + b < size; ++b) {
      answer[8 + 4 * w + b] = static_cast<uint8_t>(words[w] >> (8 * b));
    }
  }
  return answer;
}

class VmFileTransferTest : public ::testing::Test {
 protected:
  std::shared_ptr<VmFileTransferIntf> Client() {
    IpcServer server{kVmFileServerService, 1, 1, &notifier_};
    return GetVmFileTransferClientFactIntf()->CreateVmFileTransferClient(server, &allocator_);
  }
  std::string Local(const std::string& name) { return root_.path() + "/" + name; }
  std::string Stored(const std::string& name) {
    return vek::pathroot::Resolve(std::string(ovrtr::kFileServerFolder) + name);
  }

  static int Store(VmFileTransferIntf& client, const std::string& path) {
    GenericPayload payload;
    VMFileTransferStoreInput* input = nullptr;
    payload.CreatePayload(input);
    input->local_path = path;
    return client.SetParameter(VMFileTransferParamsStore, payload);
  }
  static int Retrieve(VmFileTransferIntf& client, const std::string& name,
                      const std::string& path) {
    GenericPayload payload;
    VMFileTransferRetrieveInput* input = nullptr;
    payload.CreatePayload(input);
    input->server_name = name;
    input->local_path = path;
    return client.SetParameter(VMFileTransferParamRetrieve, payload);
  }
  static int Query(VmFileTransferIntf& client, const std::string& name, uint32_t& size) {
    GenericPayload in, out;
    VmFile* file = nullptr;
    VMFileTransferQueryOutput* result = nullptr;
    in.CreatePayload(file);
    out.CreatePayload(result);
    file->name = name;
    int rc = client.ProcessOps(VMFileTransferOpsQueryFile, in, &out);
    size = result->file_size;
    return rc;
  }
  static int Delete(VmFileTransferIntf& client) {
    GenericPayload payload;
    VMFileTransferDeleteInput* input = nullptr;
    payload.CreatePayload(input);
    return client.SetParameter(VMFileTransferParamDelete, payload);
  }

  // Moves virtual time past the wait bound once a wait has begun.
  static void PassTimeout() {
    ASSERT_TRUE(pw::chrono::stl::WaitForVirtualWaiters(1));
    hostsim::VirtualClock::Get().AdvanceBy(3 * hostsim::kTicksPerSecond);
  }

  vek::pathroot::TempRoot root_{"vmft"};
  composer::RecordingDebugHandler handler_;
  composer::ScopedDebugHandler scoped_{&handler_};
  testing::RouterThread router_;
  composer::SharedMemoryAllocator allocator_;
  Notifier notifier_;
};

TEST_F(VmFileTransferTest, FactoryRefusesAnotherInstanceAndIsOne) {
  EXPECT_EQ(GetVmFileTransferClientFactIntf(), GetVmFileTransferClientFactIntf());
  IpcServer server{kVmFileServerService, 1, 2, nullptr};
  EXPECT_EQ(GetVmFileTransferClientFactIntf()->CreateVmFileTransferClient(server, &allocator_),
            nullptr);
  EXPECT_TRUE(handler_.Contains(
      "VmFileTransferClientFactIntfImpl::CreateVmFileTransferClient: Invalid arguments"));
  EXPECT_EQ(GetVmFileTransferClientFactIntf()->CreateVmFileTransferClient(
                IpcServer{kVmFileServerService, 1, 1, nullptr}, nullptr),
            nullptr);
}

TEST_F(VmFileTransferTest, StoresQueriesRetrievesAndDeletesThroughTheFileServer) {
  TestServer server(kVmFileServerService, FileServer());
  auto client = Client();
  ASSERT_EQ(client->Init(), kOk);
  std::string content(118 * 1024 + 7, '\0');
  for (size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>(i * 131 + 7);
  WriteFile(Local("a.bin"), content);

  ASSERT_EQ(Store(*client, Local("a.bin")), kOk);
  EXPECT_EQ(ReadFile(Stored("a.bin")), content);
  uint32_t size = 0;
  ASSERT_EQ(Query(*client, "a.bin", size), kOk);
  EXPECT_EQ(size, content.size());
  ASSERT_EQ(Retrieve(*client, "a.bin", Local("b.bin")), kOk);
  EXPECT_EQ(ReadFile(Local("b.bin")), content);
  ASSERT_EQ(Delete(*client), kOk);
  EXPECT_NE(Query(*client, "a.bin", size), kOk);  // gone: the server's status
  EXPECT_EQ(allocator_.allocations(), 2);
  EXPECT_EQ(allocator_.frees(), 2);
  EXPECT_EQ(client->Deinit(), kOk);
}

TEST_F(VmFileTransferTest, StoreSendsTheBaseNameInTheLayoutTheServerReads) {
  TestServer server(kVmFileServerService, FileServer());
  auto client = Client();
  ASSERT_EQ(client->Init(), kOk);
  ASSERT_EQ(mkdir(Local("a").c_str(), 0755), 0);
  WriteFile(Local("a/b\\c.bin"), "0123456789");
  ASSERT_EQ(Store(*client, Local("a/b\\c.bin")), kOk);
  EXPECT_EQ(ReadFile(Stored("c.bin")), "0123456789");

  auto received = server.Received();
  ASSERT_EQ(received.size(), 1u);
  std::string routed = Local("store.bin");
  WriteFile(routed, std::string(received[0].begin(), received[0].end()));
  // The datagram as the other machine's server reads it, field by field.
  std::string check =
      "import struct,sys\n"
      "d=open(sys.argv[1],'rb').read()\n"
      "assert len(d)==296,len(d)\n"
      "c,cmd,sz,st=struct.unpack_from('<4I',d,0)\n"
      "assert (c,cmd,sz,st)==(2,1,296,0),(c,cmd,sz,st)\n"
      "name=d[16:272].split(b'\\0')[0]\n"
      "assert name==b'c.bin',name\n"
      "assert d[16+len(name):272]==bytes(256-len(name))\n"
      "lo,hi,buf,fsz=struct.unpack_from('<4I',d,272)\n"
      "assert hi==int(sys.argv[2]) and lo>2,(lo,hi)\n"
      "assert fsz==10 and buf>=fsz,(buf,fsz)\n"
      "assert d[290:296]==bytes(6)\n";
  WriteFile(Local("check.py"), check);
  std::string command =
      "python3 " + Local("check.py") + " " + routed + " " + std::to_string(getpid());
  EXPECT_EQ(system(command.c_str()), 0);
}

TEST_F(VmFileTransferTest, NamesThatDoNotFitAreRefusedUnsent) {
  TestServer server(kVmFileServerService, FileServer());
  auto client = Client();
  ASSERT_EQ(client->Init(), kOk);
  uint32_t size = 0;
  EXPECT_EQ(Query(*client, std::string(256, 'q'), size), kInvalid);
  EXPECT_TRUE(handler_.Contains("File name too long: 256, expected length < 256"));
  std::string long_name = Local(std::string(255, 's'));  // fits the host; 255 fits the field
  WriteFile(long_name, "x");
  EXPECT_EQ(Store(*client, long_name), kOk);
  EXPECT_EQ(server.Received().size(), 1u);
  EXPECT_EQ(Store(*client, "/" + std::string(256, 's')), kInvalid);
  EXPECT_EQ(server.Received().size(), 1u);
  EXPECT_EQ(allocator_.allocations(), 1);
}

TEST_F(VmFileTransferTest, RetrieveOfAnEmptyFileAllocatesNothing) {
  TestServer server(kVmFileServerService, FileServer());
  vek::pathroot::MakeParentDirs(std::string(ovrtr::kFileServerFolder) + "empty.bin");
  WriteFile(Stored("empty.bin"), "");
  auto client = Client();
  ASSERT_EQ(client->Init(), kOk);
  EXPECT_EQ(Retrieve(*client, "empty.bin", Local("out.bin")), kInvalid);
  EXPECT_TRUE(handler_.Contains("Query file failed, ret = 0, file_sz 0"));
  EXPECT_EQ(allocator_.allocations(), 0);
}

TEST_F(VmFileTransferTest, AShortAnswerToAStoreFreesTheBuffer) {
  TestServer server(kVmFileServerService,
                    [](const std::vector<uint8_t>& command) { return Answer(command, 12, 0); });
  auto client = Client();
  ASSERT_EQ(client->Init(), kOk);
  WriteFile(Local("a.bin"), "abc");
  EXPECT_EQ(Store(*client, Local("a.bin")), kNoData);
  EXPECT_TRUE(handler_.Contains("Invalid size of response buffer expected: 16, got: 12"));
  EXPECT_EQ(allocator_.allocations(), 1);
  EXPECT_EQ(allocator_.frees(), 1);
}

TEST_F(VmFileTransferTest, AfterTheServerDiesEveryCommandIsRefused) {
  auto server = std::make_unique<TestServer>(kVmFileServerService, FileServer());
  auto client = Client();
  ASSERT_EQ(client->Init(), kOk);
  server.reset();
  ASSERT_TRUE(notifier_.WaitForCall());
  EXPECT_TRUE(handler_.Contains("VmFileTransferClientIntfImpl: Server Death"));
  WriteFile(Local("a.bin"), "abc");
  uint32_t size = 0;
  EXPECT_EQ(Store(*client, Local("a.bin")), kInvalid);
  EXPECT_EQ(Query(*client, "a.bin", size), kInvalid);
  EXPECT_EQ(Retrieve(*client, "a.bin", Local("b.bin")), kInvalid);
  EXPECT_EQ(Delete(*client), kInvalid);
  EXPECT_EQ(notifier_.calls(), std::vector<int>{0});
  EXPECT_EQ(client->Deinit(), kOk);
}

TEST_F(VmFileTransferTest, WithNoServerInitEndsAtTheTimeOut) {
  pw::chrono::stl::ScopedVirtualClock virtual_clock;
  auto client = Client();
  int before = testing::OpenDescriptors();
  auto init = std::async(std::launch::async, [&] { return client->Init(); });
  PassTimeout();
  EXPECT_EQ(init.get(), kNotReady);
  EXPECT_EQ(testing::OpenDescriptors(), before);
}

TEST_F(VmFileTransferTest, ALateAnswerIsNotTakenForTheNextCommand) {
  pw::chrono::stl::ScopedVirtualClock virtual_clock;
  int queries = 0;
  TestServer server(kVmFileServerService, [&](const std::vector<uint8_t>& command) {
    // The first query goes unanswered (its answer comes late, below).
    return ++queries == 1 ? std::vector<uint8_t>() : Answer(command, 20, 0, 222);
  });
  auto client = Client();
  auto init = std::async(std::launch::async, [&] { return client->Init(); });
  ASSERT_EQ(init.get(), kOk);

  uint32_t size = 0;
  auto first = std::async(std::launch::async, [&] { return Query(*client, "a.bin", size); });
  PassTimeout();
  EXPECT_EQ(first.get(), kIoError);
  ASSERT_TRUE(server.WaitForReceived(1));
  auto received = server.Received();
  ASSERT_EQ(received.size(), 1u);
  server.SendLate(Answer(received[0], 20, 0, 111));
  ASSERT_TRUE(testing::WaitForLog(handler_, "Dropped an answer no command waits for: 2"));
  EXPECT_EQ(Query(*client, "a.bin", size), kOk);
  EXPECT_EQ(size, 222u);
}

TEST_F(VmFileTransferTest, DeinitClosesEveryDescriptor) {
  TestServer server(kVmFileServerService, FileServer());
  auto client = Client();
  int before = testing::OpenDescriptors();
  for (int round = 0; round < 20; ++round) {
    ASSERT_EQ(client->Init(), kOk);
    ASSERT_EQ(client->Deinit(), kOk);
  }
  EXPECT_EQ(testing::OpenDescriptors(), before);
  EXPECT_TRUE(handler_.Contains("Client object De-Initialized"));
}

}  // namespace
}  // namespace tdmx
