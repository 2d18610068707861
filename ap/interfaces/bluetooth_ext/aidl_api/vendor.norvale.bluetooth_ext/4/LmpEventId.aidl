// An interface definition in normal form, written by aidl_generate.py: never edit it.
package vendor.norvale.bluetooth_ext;

@Backing(type="int")
@VintfStability
enum LmpEventId {
    CONNECT_IND = 0,
    LL_PHY_UPDATE_IND = 1,
}
