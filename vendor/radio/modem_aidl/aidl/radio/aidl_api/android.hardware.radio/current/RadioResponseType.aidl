// An interface definition in normal form, written by aidl_generate.py: never edit it.
package android.hardware.radio;

@Backing(type="int")
@VintfStability
enum RadioResponseType {
    SOLICITED = 0,
    SOLICITED_ACK = 1,
    SOLICITED_ACK_EXP = 2,
}
