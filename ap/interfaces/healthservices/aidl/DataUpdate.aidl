package vendor.norvale_hathwick.healthservices;

/** One update sent to the listener. */
@VintfStability
union DataUpdate {
    MetricData metricData;
    LocationData locationData;
    StatsData statsData;
    HealthEvent healthEvent;
    AutoExerciseEvent autoExerciseEvent;
    ExerciseEvent exerciseEvent;
    TypeData typeData;
    BloodPressureData bloodPressureData;
}
