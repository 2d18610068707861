// health_hal_service: the health-services HAL. One Binder thread serves
// "vendor.norvale_hathwick.healthservices.IHealthServices/default", which is
// registered once the health nanoapps behind the context-hub daemon's socket
// "chre" have announced themselves (2 s after the first announcement, or
// after 30 s without any). Paths open under VEK_SIM_ROOT when it is set.
// No arguments.

#include "health_service/health_hal_main.h"
#include "health_service/sensor_clients_manager_impl.h"

namespace impl = vendor::norvale_hathwick::healthservices::implementation;

int main() {
  return impl::HealthHalServiceMain(
      [](impl::HealthServices& service,
         std::function<void()> registration) -> std::unique_ptr<impl::SensorClientsManager> {
        return impl::SensorClientsManagerImpl::Start(&service, std::move(registration),
                                                     service.global_lock());
      });
}
