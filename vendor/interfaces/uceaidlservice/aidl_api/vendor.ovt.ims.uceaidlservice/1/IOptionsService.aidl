// An interface definition in normal form, written by aidl_generate.py: never edit it.
package vendor.ovt.ims.uceaidlservice;

@VintfStability
interface IOptionsService {
    vendor.ovt.ims.uceaidlservice.UceStatus addListener(in long serviceHandle, in vendor.ovt.ims.uceaidlservice.IOptionsListener listener, in long clientHandle);
    vendor.ovt.ims.uceaidlservice.UceStatus getCapabilityInfo(in long serviceHandle, in long userData);
    vendor.ovt.ims.uceaidlservice.UceStatus getContactCapability(in long serviceHandle, in String remoteUri, in long userData);
    vendor.ovt.ims.uceaidlservice.UceStatus getContactListCapability(in long serviceHandle, in String[] remoteUriList, in long userData);
    vendor.ovt.ims.uceaidlservice.UceStatus removeListener(in long serviceHandle, in long clientHandle);
    vendor.ovt.ims.uceaidlservice.UceStatus responseIncomingOptions(in long serviceHandle, in int tId, in char sipResponseCode, in String reasonPhrase, in String reasonHeader, in vendor.ovt.ims.uceaidlservice.OptionsCapabilityInfo capInfo, in byte isContactInBlackList);
    vendor.ovt.ims.uceaidlservice.UceStatus setCapabilityInfo(in long serviceHandle, in vendor.ovt.ims.uceaidlservice.CapabilityInfo capInfo, in long userData);
}
