// An interface definition in normal form, written by aidl_generate.py: never edit it.
package android.hardware.dumpstate;

@VintfStability
interface IDumpstateDevice {
    void dumpstateBoard(in ParcelFileDescriptor[] fd, in android.hardware.dumpstate.IDumpstateDevice.DumpstateMode mode, in long timeoutMillis);
    boolean getVerboseLoggingEnabled();
    void setVerboseLoggingEnabled(in boolean enable);
    @Backing(type="int")
    @VintfStability
    enum DumpstateMode {
        FULL = 0,
        INTERACTIVE = 1,
        REMOTE = 2,
        WEAR = 3,
        CONNECTIVITY = 4,
        WIFI = 5,
        DEFAULT = 6,
        PROTO = 7,
    }
}
