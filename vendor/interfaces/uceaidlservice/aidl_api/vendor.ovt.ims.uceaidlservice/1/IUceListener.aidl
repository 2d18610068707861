// An interface definition in normal form, written by aidl_generate.py: never edit it.
package vendor.ovt.ims.uceaidlservice;

@VintfStability
oneway interface IUceListener {
    void onStatusChange(in vendor.ovt.ims.uceaidlservice.UceStatus status, in String iccId);
}
