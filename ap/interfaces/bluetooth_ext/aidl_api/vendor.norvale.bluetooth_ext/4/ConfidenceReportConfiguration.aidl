// An interface definition in normal form, written by aidl_generate.py: never edit it.
package vendor.norvale.bluetooth_ext;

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
