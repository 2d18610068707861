// An interface definition in normal form, written by aidl_generate.py: never edit it.
package vendor.norvale_hathwick.healthservices;

@VintfStability
oneway interface IHealthServicesCallback {
    void onAvailabilityUpdates(in vendor.norvale_hathwick.healthservices.AvailabilityUpdate[] updates);
    void onDataUpdates(in vendor.norvale_hathwick.healthservices.DataUpdate[] updates);
    void onFlushCompleted(in int id);
    void onGoalsAchieved(in vendor.norvale_hathwick.healthservices.AchievedGoal[] goals);
    void onAggregationsStarted(in vendor.norvale_hathwick.healthservices.AggregationConfigWithStartInfo[] aggregations);
    void onLargeDataUpdates(in vendor.norvale_hathwick.healthservices.LargeDataUpdate[] updates);
}
