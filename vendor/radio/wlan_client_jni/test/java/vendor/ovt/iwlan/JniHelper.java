package vendor.ovt.iwlan;

import android.os.Parcel;

/** The WLAN data client's natives (bound by libwlan_client_jni's load). */
public final class JniHelper {
    private JniHelper() {}

    public static native void initialize(int slot);
    public static native void setupDataCall(int slot, int serial, int accessNetwork,
            Parcel dataProfile, boolean roamingAllowed, int reason, Parcel[] addresses,
            String[] dnses, int pduSessionId, Parcel sliceInfo, boolean matchAllRuleAllowed);
    public static native void deactivateDataCall(int slot, int serial, int cid, int reason);
    public static native void getDataCallList(int slot, int serial);
    public static native void getDataRegistrationState(int slot, int serial);
    public static native void getAllQualifiedNetworks(int slot, int serial);
    public static native void responseAcknowledgement(int slot);

    /** An empty parcelable in a parcel: its size word only. */
    public static Parcel emptyParcelable() {
        Parcel p = Parcel.obtain();
        p.writeInt(4);
        p.setDataPosition(0);
        return p;
    }

    /** A data call over WLAN with an empty profile and slice. */
    public static void setupDefault(int slot, int serial) {
        Parcel address = emptyParcelable();
        setupDataCall(slot, serial, 5, emptyParcelable(), false, 1, new Parcel[] {address},
                new String[] {"192.0.2.53"}, 0, emptyParcelable(), true);
    }
}
