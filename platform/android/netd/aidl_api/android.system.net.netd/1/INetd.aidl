// An interface definition in normal form, written by aidl_generate.py: never edit it.
package android.system.net.netd;

@VintfStability
interface INetd {
    void createNetwork(out long handle, out int mark);
    void destroyNetwork(in long handle);
    void addInterfaceToNetwork(in long handle, in String iface);
    void removeInterfaceFromNetwork(in long handle, in String iface);
    void setIpForwardEnable(in boolean enable);
}
