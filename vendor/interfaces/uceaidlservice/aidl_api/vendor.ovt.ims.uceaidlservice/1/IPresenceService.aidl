// An interface definition in normal form, written by aidl_generate.py: never edit it.
package vendor.ovt.ims.uceaidlservice;

@VintfStability
interface IPresenceService {
    vendor.ovt.ims.uceaidlservice.UceStatus addListener(in long serviceHandle, in vendor.ovt.ims.uceaidlservice.IPresenceListener listener, in long clientHandle);
    vendor.ovt.ims.uceaidlservice.UceStatus getContactCapability(in long serviceHandle, in String remoteUri, in long userData);
    vendor.ovt.ims.uceaidlservice.UceStatus getContactListCapability(in long serviceHandle, in String[] remoteUriList, in long userData);
    vendor.ovt.ims.uceaidlservice.UceStatus publishCapability(in long serviceHandle, in vendor.ovt.ims.uceaidlservice.PresenceCapabilityInfo capInfo, in long userData);
    vendor.ovt.ims.uceaidlservice.UceStatus reEnableService(in long serviceHandle, in long userData);
    vendor.ovt.ims.uceaidlservice.UceStatus removeListener(in long serviceHandle, in long clientHandle);
    vendor.ovt.ims.uceaidlservice.UceStatus setNewFeatureTag(in long serviceHandle, in vendor.ovt.ims.uceaidlservice.FeatureDesc featureDesc, in vendor.ovt.ims.uceaidlservice.PresServiceInfo serviceInfo, in long userData);
}
