// An interface definition in normal form, written by aidl_generate.py: never edit it.
package android.hardware.bluetooth.lmp_event;

@Backing(type="int")
@VintfStability
enum LmpEventId {
    CONNECT_IND = 0,
    LL_PHY_UPDATE_IND = 1,
}
