package android.system.net.netd;

/**
 * The network daemon's vendor interface, with the calls the data-services
 * module makes: a network of its own (created, destroyed, interfaces added
 * and removed) and the IP forwarding switch.
 */
@VintfStability
interface INetd {
    /**
     * Creates a network: its handle and packet mark.
     */
    void createNetwork(out long handle, out int mark);
    void destroyNetwork(in long handle);
    void addInterfaceToNetwork(in long handle, in String iface);
    void removeInterfaceFromNetwork(in long handle, in String iface);
    void setIpForwardEnable(in boolean enable);
}
