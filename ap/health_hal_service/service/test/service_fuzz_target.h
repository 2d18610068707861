#pragma once

// The health service, on a sensor clients manager double that accepts every
// request (and acknowledges flushes at once) and timers that never fire,
// behind the transaction fuzz target.

#include "fake_sensor_clients_manager.h"
#include "health_service/health_services.h"
#include "virtual_timers.h"

inline std::shared_ptr<::aidl::vendor::norvale_hathwick::healthservices::IHealthServices>
HealthServicesFuzzTarget() {
  namespace impl = ::vendor::norvale_hathwick::healthservices::implementation;
  static impl::VirtualTimers timers;
  impl::HealthServices::Options options;
  options.atoms = [](const auto&) { return true; };
  options.timers = &timers;
  options.flags = impl::CapabilityFlagsForDeviceType(2);
  auto service = ndk::SharedRefBase::make<impl::HealthServices>(options);
  service->Initialize(
      [] {},
      [](impl::HealthServices& self, std::function<void()>) {
        auto manager = std::make_unique<impl::FakeSensorClientsManager>();
        // Flushes are acknowledged during the call: the timers never fire here.
        manager->flush_callback = &self;
        manager->callback = &self;
        manager->supported = {impl::SensorDataType::kHeartRate, impl::SensorDataType::kAutoStart};
        return std::unique_ptr<impl::SensorClientsManager>(std::move(manager));
      });
  return service;
}
