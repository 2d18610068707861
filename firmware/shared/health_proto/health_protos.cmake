# The health nanoapp schemas, one file per package, in import order: the
# service compiles them with protobuf, the nanoapps with nanopb.
set(VEK_HEALTH_PROTOS
  exercise_type.proto
  hsvq_hal.proto
  hsvq_hal_hr.proto
  hsvq_hal_threshold.proto
  hsvq_hal_oem.proto
  hsvq_hal_oem_heart_rate_zones.proto
  hsvq_hal_oem_location.proto
  hsvq_hal_oem_move_score.proto
  hsvq_hal_oem_msa.proto
  hsvq_hal_oem_ceda.proto
  hsvq_hal_oem_br.proto
  hsvq_hal_oem_resting_heart_rate.proto
  hsvq_hal_oem_swim.proto
  hsvq_hal_oem_threshold.proto
  hsvq_hal_oem_cardio_load.proto
  hsvq_hal_ar.proto
  distance_elevation.proto
  hsvq_hal_tarvix.proto
  tarvix_site_data.proto
  hsvq_hal_oem_micro_motion_data.proto
  hsvq_hal_oem_nighttime_spo2.proto
  hsvq_hal_oem_skin_temp.proto
  hsvq_hal_oem_trajectory.proto
  hsvq_hal_oem_udpa.proto
  hsvq_hal_rts.proto
  hsvq_hal_water_detection_exercise_type.proto
  nanoapp_calibrations.proto)
list(TRANSFORM VEK_HEALTH_PROTOS PREPEND ${CMAKE_CURRENT_LIST_DIR}/)
