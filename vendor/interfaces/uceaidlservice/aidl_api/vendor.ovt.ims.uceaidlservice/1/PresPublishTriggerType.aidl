// An interface definition in normal form, written by aidl_generate.py: never edit it.
package vendor.ovt.ims.uceaidlservice;

@Backing(type="int")
@VintfStability
enum PresPublishTriggerType {
    ETAG_EXPIRED = 0,
    MOVE_TO_LTE_VOPS_DISABLED = 1,
    MOVE_TO_LTE_VOPS_ENABLED = 2,
    MOVE_TO_EHRPD = 3,
    MOVE_TO_HSPAPLUS = 4,
    MOVE_TO_3G = 5,
    MOVE_TO_2G = 6,
    MOVE_TO_WLAN = 7,
    MOVE_TO_IWLAN = 8,
    MOVE_TO_NR5G_VOPS_DISABLED = 9,
    MOVE_TO_NR5G_VOPS_ENABLED = 10,
    UNKNOWN = 11,
}
