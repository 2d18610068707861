// An interface definition in normal form, written by aidl_generate.py: never edit it.
package vendor.ovt.hardware.ListenSoundModelAidl;

@VintfStability
union ListenSmlModel {
    vendor.ovt.hardware.ListenSoundModelAidl.ListenEpdModule epdModule;
    vendor.ovt.hardware.ListenSoundModelAidl.ListenModelType model;
    vendor.ovt.hardware.ListenSoundModelAidl.ListenRemoteHandleType remoteHandle;
}
