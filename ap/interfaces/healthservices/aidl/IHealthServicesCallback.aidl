package vendor.norvale_hathwick.healthservices;

/**
 * The listener the health-services client registers: data, availability,
 * goal, flush, aggregation and large-data notifications.
 */
@VintfStability
oneway interface IHealthServicesCallback {
    void onAvailabilityUpdates(in AvailabilityUpdate[] updates);
    void onDataUpdates(in DataUpdate[] updates);
    void onFlushCompleted(int id);
    void onGoalsAchieved(in AchievedGoal[] goals);
    void onAggregationsStarted(in AggregationConfigWithStartInfo[] aggregations);
    void onLargeDataUpdates(in LargeDataUpdate[] updates);
}
