package android.hardware.bluetooth.lmp_event;

/**
 * The link-layer events of a connection whose moment the platform can ask
 * for: the connect indication and the PHY update indication.
 */
@VintfStability
@Backing(type="int")
enum LmpEventId {
    CONNECT_IND = 0,
    LL_PHY_UPDATE_IND = 1,
}
