package vendor.norvale.bluetooth_ext;

/**
 * The link-layer events of a connection whose moment a digital key can ask
 * for: the connect indication and the PHY update indication.
 */
@VintfStability
@Backing(type="int")
enum LmpEventId {
    CONNECT_IND = 0,
    LL_PHY_UPDATE_IND = 1,
}
