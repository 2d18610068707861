// An interface definition in normal form, written by aidl_generate.py: never edit it.
package vendor.ovt.ims.uceaidlservice;

@VintfStability
interface IUceService {
    vendor.ovt.ims.uceaidlservice.UceStatus addUceListener(in vendor.ovt.ims.uceaidlservice.IUceListener listener);
    vendor.ovt.ims.uceaidlservice.UceStatus createOptionsService(in vendor.ovt.ims.uceaidlservice.IOptionsListener listener, in long clientHandle, in String iccId);
    vendor.ovt.ims.uceaidlservice.UceStatus createPresenceService(in vendor.ovt.ims.uceaidlservice.IPresenceListener listener, in long clientHandle, in String iccId);
    void destroyOptionsService(in long serviceHandle);
    void destroyPresenceService(in long serviceHandle);
    vendor.ovt.ims.uceaidlservice.IOptionsService getOptionsService(in long serviceHandle);
    vendor.ovt.ims.uceaidlservice.IPresenceService getPresenceService(in long serviceHandle);
}
