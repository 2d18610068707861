package vendor.norvale.diagnostic_display_offload;

/**
 * The offload state of a UI-engine session's engine, as the MCU reports it.
 */
@Backing(type="byte")
enum OffloadState {
}
