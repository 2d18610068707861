// An interface definition in normal form, written by aidl_generate.py: never edit it.
package vendor.norvale_hathwick.healthservices;

@VintfStability
interface IHealthServices {
    vendor.norvale_hathwick.healthservices.DataTypeGoal[] getSupportedGoals();
    vendor.norvale_hathwick.healthservices.DataType[] getSupportedMetrics();
    vendor.norvale_hathwick.healthservices.AutoStartCapabilities getAutoStartCapabilities();
    vendor.norvale_hathwick.healthservices.ExerciseType[] getAutoPauseAndResumeEnabledExerciseTypes();
    vendor.norvale_hathwick.healthservices.ExerciseType[] getAutoStopEnabledExerciseTypes();
    void startAutomaticExerciseDetection(in vendor.norvale_hathwick.healthservices.AutoStartConfig[] configs, in @nullable vendor.norvale_hathwick.healthservices.AutoStartEvent event);
    void stopAutomaticExerciseDetection(in vendor.norvale_hathwick.healthservices.ExerciseType[] exerciseTypes);
    void startTracking(in vendor.norvale_hathwick.healthservices.TrackingConfig config, in vendor.norvale_hathwick.healthservices.DataType[] dataTypes, in vendor.norvale_hathwick.healthservices.DataTypeOffset[] offsets, in boolean paused);
    void pauseTracking(in vendor.norvale_hathwick.healthservices.DataType[] dataTypes);
    void resumeTracking(in vendor.norvale_hathwick.healthservices.DataType[] dataTypes);
    void stopTracking(in vendor.norvale_hathwick.healthservices.DataType[] dataTypes);
    void flush(in int id, in vendor.norvale_hathwick.healthservices.DataType[] dataTypes);
    void updateTrackingConfig(in vendor.norvale_hathwick.healthservices.TrackingConfig config, in vendor.norvale_hathwick.healthservices.DataType[] dataTypes);
    void resetDataTypeOffsets(in vendor.norvale_hathwick.healthservices.DataTypeOffset[] offsets);
    void addGoal(in vendor.norvale_hathwick.healthservices.DataTypeGoal goal);
    void removeGoal(in vendor.norvale_hathwick.healthservices.DataTypeGoal goal);
    void setDataListener(in vendor.norvale_hathwick.healthservices.IHealthServicesCallback listener);
    void setHeartRateAlertParams(in vendor.norvale_hathwick.healthservices.HrAlertParams params);
    void setProfile(in float heightCm, in float weightKg, in int age, in vendor.norvale_hathwick.healthservices.Gender gender);
    void setSwimmingPoolLength(in int lengthMeters);
    void setGolfShotDetectionParams(in vendor.norvale_hathwick.healthservices.GolfShotDetectionParams params);
    void setOemCustomConfiguration(in int configurationType, in byte[] configuration);
    void setTestMode(in boolean enabled);
    vendor.norvale_hathwick.healthservices.MetricsMapping[] getSupportedMetricsMapping();
    void startTrackingWithAggregations(in vendor.norvale_hathwick.healthservices.TrackingConfig config, in vendor.norvale_hathwick.healthservices.DataType[] dataTypes, in vendor.norvale_hathwick.healthservices.DataTypeOffset[] offsets, in boolean paused, in vendor.norvale_hathwick.healthservices.AggregationConfigWithStartInfo[] aggregations);
    void startNewAggregations(in vendor.norvale_hathwick.healthservices.AggregationConfig[] aggregations);
    void setSwimmingPoolLengthMeters(in float lengthMeters);
    void removeGoalById(in int id);
    void scheduleAggregationTransition(in vendor.norvale_hathwick.healthservices.AggregationTransitionConfig config);
    void cancelScheduledAggregationTransition();
    vendor.norvale_hathwick.healthservices.ConnectedDevicesCapabilities getConnectedDevicesCapabilities();
    vendor.norvale_hathwick.healthservices.AggregationCapabilities getAggregationCapabilities();
}
