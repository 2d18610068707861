package vendor.norvale.bluetooth_ext;

/**
 * The configuration of a connection's confidence reports, nine bytes in the
 * order the controller takes them: the poll rate (widened with its sign to
 * 16 bits), the six RSSI thresholds, the confidence level to report and the
 * motion-trigger flag.
 */
@VintfStability
parcelable ConfidenceReportConfiguration {
    byte pollRate;
    byte lowExitThreshold;
    byte lowEntryThreshold;
    byte mediumExitThreshold;
    byte mediumEntryThreshold;
    byte highExitThreshold;
    byte highEntryThreshold;
    byte reportConfidenceLevel;
    byte triggeredByMotionEvent;
}
