package vendor.norvale_hathwick.healthservices;

import vendor.norvale_hathwick.healthservices.IHealthServicesCallback;

/**
 * The health-services interface: capabilities, exercise tracking,
 * aggregations, flushes, goals, the user profile and configuration, and the
 * one listener.
 */
@VintfStability
interface IHealthServices {
    DataTypeGoal[] getSupportedGoals();
    DataType[] getSupportedMetrics();
    AutoStartCapabilities getAutoStartCapabilities();
    ExerciseType[] getAutoPauseAndResumeEnabledExerciseTypes();
    ExerciseType[] getAutoStopEnabledExerciseTypes();
    void startAutomaticExerciseDetection(in AutoStartConfig[] configs, in @nullable AutoStartEvent event);
    void stopAutomaticExerciseDetection(in ExerciseType[] exerciseTypes);
    void startTracking(in TrackingConfig config, in DataType[] dataTypes, in DataTypeOffset[] offsets, boolean paused);
    void pauseTracking(in DataType[] dataTypes);
    void resumeTracking(in DataType[] dataTypes);
    void stopTracking(in DataType[] dataTypes);
    void flush(int id, in DataType[] dataTypes);
    void updateTrackingConfig(in TrackingConfig config, in DataType[] dataTypes);
    void resetDataTypeOffsets(in DataTypeOffset[] offsets);
    void addGoal(in DataTypeGoal goal);
    void removeGoal(in DataTypeGoal goal);
    void setDataListener(in IHealthServicesCallback listener);
    void setHeartRateAlertParams(in HrAlertParams params);
    void setProfile(float heightCm, float weightKg, int age, Gender gender);
    void setSwimmingPoolLength(int lengthMeters);
    void setGolfShotDetectionParams(in GolfShotDetectionParams params);
    void setOemCustomConfiguration(int configurationType, in byte[] configuration);
    void setTestMode(boolean enabled);
    MetricsMapping[] getSupportedMetricsMapping();
    void startTrackingWithAggregations(in TrackingConfig config, in DataType[] dataTypes, in DataTypeOffset[] offsets, boolean paused, in AggregationConfigWithStartInfo[] aggregations);
    void startNewAggregations(in AggregationConfig[] aggregations);
    void setSwimmingPoolLengthMeters(float lengthMeters);
    void removeGoalById(int id);
    void scheduleAggregationTransition(in AggregationTransitionConfig config);
    void cancelScheduledAggregationTransition();
    ConnectedDevicesCapabilities getConnectedDevicesCapabilities();
    AggregationCapabilities getAggregationCapabilities();
}
