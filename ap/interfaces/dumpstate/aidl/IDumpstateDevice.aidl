package android.hardware.dumpstate;

/**
 * The board's share of a bug report: its text sections into the first
 * descriptor, its archive of log files into the second, and the board's
 * verbose-logging switch.
 */
@VintfStability
interface IDumpstateDevice {
    /**
     * What the report is for. Every mode gets the same board dump; a value
     * outside this list is refused.
     */
    @VintfStability
    @Backing(type="int")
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

    /**
     * Writes the board's sections into fd[0] and, when given, the archive
     * into fd[1]. timeoutMillis is not used.
     */
    void dumpstateBoard(in ParcelFileDescriptor[] fd, in DumpstateMode mode, in long timeoutMillis);

    boolean getVerboseLoggingEnabled();

    void setVerboseLoggingEnabled(in boolean enable);
}
