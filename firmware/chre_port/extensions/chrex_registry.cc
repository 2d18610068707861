// Registry writes for nanoapps. The registry configures every sensor of the
// firmware (down to forcing the optical front end's operation), so only the
// firmware's own built-in nanoapps may write it; a nanoapp loaded from the
// host is refused.

#include "chre/core/event_loop_manager.h"
#include "chre/core/nanoapp.h"
#include "chre/extensions/bindings.h"
#include "chre/extensions/chrex.h"
#include "chre/platform/log.h"
#include "vud/vud_registry.h"

namespace chre::extensions {

bool SetRegistryPropFor(const Nanoapp& caller, const char* path, const char* name,
                        const char* value) {
  if (!caller.isStatic()) {
    LOGE("chrexSetVudRegistryProp: refused for loaded nanoapp 0x%016llx",
         static_cast<unsigned long long>(caller.getAppId()));
    return false;
  }
  if (path == nullptr || name == nullptr || value == nullptr) {
    LOGE("chrexSetVudRegistryProp: missing path, name or value");
    return false;
  }
  refcount::reffed_ptr<vud::VudRegistryNode> node;
  vud::VudErr err = vud::VudRegistryMgr::GetRootNode()->AddNodeWithPath(path, &node);
  if (err != vud::kErrNone) {
    LOGE("chrexSetVudRegistryProp: Couldn't create path %s, err = %d", path, static_cast<int>(err));
    return false;
  }
  err = node->SetProp(name, value, /*notify=*/true);
  if (err != vud::kErrNone) {
    LOGE("chrexSetVudRegistryProp: Couldn't create property %s, err = %d", name,
         static_cast<int>(err));
    return false;
  }
  return true;
}

}  // namespace chre::extensions

bool chrexSetVudRegistryProp(const char* path, const char* name, const char* value) {
  const chre::Nanoapp* caller =
      chre::EventLoopManagerSingleton::get()->validateChreApiCall(__func__);
  return chre::extensions::SetRegistryPropFor(*caller, path, name, value);
}
