/*
 * Drives a file-transfer client from textual calls and prints one line for each. The create call
 * gets a factory from the opened library and builds the client with this object's allocator and
 * death notifier; the transfer calls then wrap their arguments in payloads for that client. Server
 * deaths arrive through the notifier, where wait_death picks them up under a mutex and condition
 * variable.
 */
#include "vmft_calls.h"

#include <dlfcn.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>

#include "composer/shared_memory_allocator.h"
#include "tdmx/vm_file_transfer.h"

namespace composer {
namespace {

using FactoryFn = tdmx::VmFileTransferClientFactIntf* (*)();

// The count is never reset, so it adds up over successive clients, and once one death has been
// seen later waits return at once.
class DeathNotifier final : public tdmx::IpcServerNotify {
 public:
  void NotifyServerDeath(int* client) override {
    std::lock_guard<std::mutex> lock(mutex_);
    ++calls_;
    last_client_ = client != nullptr ? *client : -1;
    cv_.notify_all();
  }
  bool WaitFor(std::chrono::seconds limit, int& calls, int& client) {
    std::unique_lock<std::mutex> lock(mutex_);
    // The predicate is tested before sleeping, so a death reported before the wait began is not
    // missed, and a spurious wakeup does not end the wait.
    bool seen = cv_.wait_for(lock, limit, [this] { return calls_ > 0; });
    calls = calls_;
    client = last_client_;
    return seen;
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  int calls_ = 0;
  int last_client_ = -1;
};

// Accepts decimal, 0x and leading-zero octal forms up to UINT32_MAX, and leaves value unchanged on
// failure.
bool ToUnsigned(const std::string& word, uint32_t& value) {
  char* end = nullptr;
  unsigned long long parsed = strtoull(word.c_str(), &end, 0);
  if (word.empty() || *end != '\0' || word[0] == '-' || parsed > UINT32_MAX) return false;
  value = static_cast<uint32_t>(parsed);
  return true;
}

}  // namespace

// Members are destroyed in reverse order, so the client reference goes first, while the allocator
// and notifier whose addresses were passed to it still exist.
struct VmFtCalls::State {
  SharedMemoryAllocator allocator;
  DeathNotifier notifier;
  std::shared_ptr<tdmx::VmFileTransferIntf> client;
};

VmFtCalls::VmFtCalls(std::ostream& out) : out_(out), state_(std::make_unique<State>()) {}

VmFtCalls::~VmFtCalls() {
  if (state_->client != nullptr) state_->client->Deinit();
}

// Returns false for calls that can't be made; an error code from the client is printed as rc and
// still returns true.
bool VmFtCalls::Run(const std::string& op, const std::vector<std::string>& args, int number,
                    void* library) {
  auto fail = [&](const std::string& what) {
    out_ << "error: line " << number << ": " << what << std::endl;
    return false;
  };
  auto print = [&](int rc, const std::string& extra = "") {
    out_ << "vmft." << op << " rc=" << rc << extra << std::endl;
    return true;
  };
  if (op == "create") {
    if (library == nullptr) return fail("no library open");
    auto entry = reinterpret_cast<FactoryFn>(dlsym(library, "GetVmFileTransferClientFactIntf"));
    if (entry == nullptr) return fail("GetVmFileTransferClientFactIntf not found");
    // Without arguments the default service is used with version 1 and instance 1; otherwise all
    // three numbers must be given.
    tdmx::IpcServer server{tdmx::kVmFileServerService, 1, 1, &state_->notifier};
    if (args.size() == 3) {
      if (!ToUnsigned(args[0], server.service_id) || !ToUnsigned(args[1], server.version) ||
          !ToUnsigned(args[2], server.instance)) {
        return fail("vmft.create needs numbers");
      }
    } else if (!args.empty()) {
      return fail("vmft.create takes a service, a version and an instance");
    }
    // The old client is shut down only after the arguments have been checked, so a malformed
    // create leaves it in use.
    if (state_->client != nullptr) state_->client->Deinit();
    state_->client = entry()->CreateVmFileTransferClient(server, &state_->allocator);
    return print(state_->client != nullptr ? 0 : -22);
  }
  if (op == "wait_death") {
    uint32_t seconds = 0;
    if (args.size() != 1 || !ToUnsigned(args[0], seconds)) return fail("vmft.wait_death <seconds>");
    int calls = 0, client = -1;
    bool seen = state_->notifier.WaitFor(std::chrono::seconds(seconds), calls, client);
    // If no death arrives in time this prints rc=-110 deaths=0 client=-1.
    return print(seen ? 0 : -110,
                 " deaths=" + std::to_string(calls) + " client=" + std::to_string(client));
  }
  // The calls below need a client, while wait_death above also works without one.
  if (state_->client == nullptr) return fail("no file-transfer client");
  tdmx::VmFileTransferIntf& client = *state_->client;
  if (op == "init" && args.empty()) return print(client.Init());
  if (op == "deinit" && args.empty()) return print(client.Deinit());
  if (op == "store" && args.size() == 1) {
    tdmx::GenericPayload payload;
    tdmx::VMFileTransferStoreInput* input = nullptr;
    payload.CreatePayload(input);
    input->local_path = args[0];
    return print(client.SetParameter(tdmx::VMFileTransferParamsStore, payload));
  }
  if (op == "query" && args.size() == 1) {
    tdmx::GenericPayload in, out;
    tdmx::VmFile* file = nullptr;
    tdmx::VMFileTransferQueryOutput* size = nullptr;
    in.CreatePayload(file);
    out.CreatePayload(size);
    file->name = args[0];
    int rc = client.ProcessOps(tdmx::VMFileTransferOpsQueryFile, in, &out);
    // The size is printed even when rc reports an error, so it means something only with rc=0.
    return print(rc, " size=" + std::to_string(size->file_size));
  }
  if (op == "retrieve" && args.size() == 2) {
    tdmx::GenericPayload payload;
    tdmx::VMFileTransferRetrieveInput* input = nullptr;
    payload.CreatePayload(input);
    input->server_name = args[0];
    input->local_path = args[1];
    return print(client.SetParameter(tdmx::VMFileTransferParamRetrieve, payload));
  }
  if (op == "delete" && (args.empty() || args.size() == 2)) {
    tdmx::GenericPayload payload;
    tdmx::VMFileTransferDeleteInput* input = nullptr;
    payload.CreatePayload(input);
    // Without arguments the words stay as CreatePayload left them.
    if (args.size() == 2 &&
        (!ToUnsigned(args[0], input->words[0]) || !ToUnsigned(args[1], input->words[1]))) {
      return fail("vmft.delete needs numbers");
    }
    return print(client.SetParameter(tdmx::VMFileTransferParamDelete, payload));
  }
  // Known calls with a wrong number of arguments end up here too.
  return fail("unknown or malformed call vmft." + op);
}

}  // namespace composer
