// An interface definition in normal form, written by aidl_generate.py: never edit it.
package android.hardware.radio;

@Backing(type="int")
@VintfStability
enum RadioIndicationType {
    UNSOLICITED = 0,
    UNSOLICITED_ACK_EXP = 1,
}
