#include "chre/loader/nanoapp_load_requests.h"

#include <utility>

#include "chre/core/event_loop_manager.h"
#include "chre/platform/assert.h"
#include "chre/platform/log.h"
#include "chre/platform/shared/host_protocol_chre.h"

namespace chre {
namespace {

NanoappLoadManager gLoadManager;

void startNanoappCallback(UniquePtr<LoadNanoappCallbackData>& data) {
  EventLoop& eventLoop = data->selectEventLoop(*data->nanoapp);
  const bool started = eventLoop.startNanoapp(data->nanoapp);
  if (data->sendFragmentResponse) {
    HostMessageHandlers::sendFragmentResponse(data->hostClientId, data->transactionId,
                                              data->fragmentId, started);
  }
}

}  // namespace

NanoappLoadManager& getNanoappLoadManager() { return gLoadManager; }

EventLoop& defaultLoadEventLoop(Nanoapp& /*nanoapp*/) {
  return EventLoopManagerSingleton::get()->getEventLoop();
}

void finishLoadingNanoappCallback(SystemCallbackType /*type*/,
                                  UniquePtr<LoadNanoappCallbackData>&& data) {
  CHRE_ASSERT(!data.isNull());
  if (data->nanoapp->isLoaded()) {
    startNanoappCallback(data);
    return;
  }
  LOGE("Nanoapp is not loaded");
  if (data->sendFragmentResponse) {
    HostMessageHandlers::sendFragmentResponse(data->hostClientId, data->transactionId,
                                              data->fragmentId, /*success=*/false);
  }
}

void loadNanoappData(uint16_t hostClientId, uint32_t transactionId, uint64_t appId,
                     uint32_t appVersion, uint32_t appFlags, uint32_t targetApiVersion,
                     const void* buffer, size_t bufferLen, uint32_t fragmentId, size_t appBinaryLen,
                     bool respondBeforeStart, LoadEventLoopSelector selectEventLoop) {
  NanoappLoadManager& manager = gLoadManager;
  bool success = true;
  if (fragmentId == 0 || fragmentId == 1) {
    const size_t totalSize = fragmentId == 0 ? bufferLen : appBinaryLen;
    LOGD(
        "Load nanoapp request for app ID 0x%016llx ver 0x%x flags 0x%x target API 0x%08x size "
        "%zu (txnId %u client %hu)",
        static_cast<unsigned long long>(appId), static_cast<unsigned>(appVersion),
        static_cast<unsigned>(appFlags), static_cast<unsigned>(targetApiVersion), totalSize,
        static_cast<unsigned>(transactionId), hostClientId);
    if (manager.hasPendingLoadTransaction()) {
      LOGW(
          "A pending load transaction already exists (clientId=%hu, txnId=%u, "
          "nextFragmentId=%u). Overriding it",
          manager.getHostClientId(), static_cast<unsigned>(manager.getTransactionId()),
          static_cast<unsigned>(manager.getNextFragmentId()));
      HostMessageHandlers::sendFragmentResponse(manager.getHostClientId(),
                                                manager.getTransactionId(),
                                                manager.getNextFragmentId(), /*success=*/false);
      manager.markFailure();
    }
    success = manager.prepareForLoad(hostClientId, transactionId, appId, appVersion, appFlags,
                                     totalSize, targetApiVersion);
    if (!success) LOGE("Failed to prepare for load");
  }

  if (success) {
    success =
        manager.copyNanoappFragment(hostClientId, transactionId, fragmentId, buffer, bufferLen);
  }

  if (success && manager.isLoadComplete()) {
    LOGD("Load manager load complete...");
    UniquePtr<Nanoapp> nanoapp = manager.releaseNanoapp();
    auto data = MakeUnique<LoadNanoappCallbackData>();
    if (data.isNull()) {
      LOG_OOM();
      return;
    }
    data->appId = appId;
    data->transactionId = transactionId;
    data->hostClientId = hostClientId;
    data->fragmentId = fragmentId;
    data->sendFragmentResponse = !respondBeforeStart;
    data->selectEventLoop = selectEventLoop;
    EventLoop& eventLoop = selectEventLoop(*nanoapp);
    data->nanoapp = std::move(nanoapp);
    if (respondBeforeStart) {
      HostMessageHandlers::sendFragmentResponse(hostClientId, transactionId, fragmentId, true);
    }
    if (!EventLoopManagerSingleton::get()->deferCallback(SystemCallbackType::FinishLoadingNanoapp,
                                                         data, finishLoadingNanoappCallback,
                                                         &eventLoop)) {
      LOGE("Failed to post the nanoapp start for app ID 0x%016llx",
           static_cast<unsigned long long>(appId));
      if (!respondBeforeStart) {
        HostMessageHandlers::sendFragmentResponse(hostClientId, transactionId, fragmentId, false);
      }
    }
    return;
  }
  HostMessageHandlers::sendFragmentResponse(hostClientId, transactionId, fragmentId, success);
}

}  // namespace chre
