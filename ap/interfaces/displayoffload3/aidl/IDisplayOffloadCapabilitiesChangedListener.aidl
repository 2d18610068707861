package vendor.norvale_hathwick.displayoffload3;

/** Told the MCU's display-offload capabilities, now and whenever they change. */
@VintfStability
oneway interface IDisplayOffloadCapabilitiesChangedListener {
    void onDisplayOffloadCapabilitiesChanged(in DisplayOffloadCapabilities capabilities);
}
