package vendor.norvale_hathwick.healthservices;

/** A heart-rate alert: its kind (1 low heart rate) and two parameters. */
@VintfStability
parcelable HrAlertParams {
    int alertType;
    int durationSec;
    int thresholdBpm;
}
