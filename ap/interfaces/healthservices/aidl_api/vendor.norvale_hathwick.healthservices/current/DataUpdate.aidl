// An interface definition in normal form, written by aidl_generate.py: never edit it.
package vendor.norvale_hathwick.healthservices;

@VintfStability
union DataUpdate {
    vendor.norvale_hathwick.healthservices.MetricData metricData;
    vendor.norvale_hathwick.healthservices.LocationData locationData;
    vendor.norvale_hathwick.healthservices.StatsData statsData;
    vendor.norvale_hathwick.healthservices.HealthEvent healthEvent;
    vendor.norvale_hathwick.healthservices.AutoExerciseEvent autoExerciseEvent;
    vendor.norvale_hathwick.healthservices.ExerciseEvent exerciseEvent;
    vendor.norvale_hathwick.healthservices.TypeData typeData;
    vendor.norvale_hathwick.healthservices.BloodPressureData bloodPressureData;
}
