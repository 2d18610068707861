package vendor.ovt.iwlan;

import android.os.Parcel;
import java.util.ArrayList;
import java.util.List;

/**
 * The Java callbacks of the WLAN data client, recording each call as a line.
 * The library calls them on an object on which no constructor ran, so all
 * state is static. An acknowledgement of serial 100 blocks until released.
 */
public final class IWlanAidlClient {
    private static final List<String> calls = new ArrayList<>();
    private static boolean released = false;

    private IWlanAidlClient() {}

    public static synchronized String[] calls() {
        return calls.toArray(new String[0]);
    }

    public static synchronized void release() {
        released = true;
        IWlanAidlClient.class.notifyAll();
    }

    private static synchronized void add(String line) {
        calls.add(line);
        IWlanAidlClient.class.notifyAll();
    }

    private static String info(Parcel p) {
        p.readInt();
        return "type=" + p.readInt() + " serial=" + p.readInt() + " error=" + p.readInt();
    }

    private static String setupResult(Parcel p) {
        p.readInt();
        return "cause=" + p.readInt() + " retry=" + p.readLong() + " cid=" + p.readInt();
    }

    public void aidlServiceDied(int slot) { add("aidlServiceDied " + slot); }
    public void modemSupportNotPresent(int slot) { add("modemSupportNotPresent " + slot); }

    public void acknowledgeRequest(int serial, int slot) {
        if (serial == 100) {
            synchronized (IWlanAidlClient.class) {
                calls.add("acknowledgeRequest " + serial + " " + slot + " (blocking)");
                IWlanAidlClient.class.notifyAll();
                while (!released) {
                    try {
                        IWlanAidlClient.class.wait();
                    } catch (InterruptedException e) {
                        return;
                    }
                }
            }
            return;
        }
        add("acknowledgeRequest " + serial + " " + slot);
    }

    public void dataRegistrationStateChangeIndication(int slot) {
        add("dataRegistrationStateChangeIndication " + slot);
    }

    public void dataCallListChanged(int type, Parcel[] list, int slot) {
        add("dataCallListChanged " + type + " entries=" + list.length + " " + slot);
    }

    public void setupDataCallResponse(Parcel info, Parcel result, int slot) {
        add("setupDataCallResponse " + info(info) + " " + setupResult(result) + " " + slot);
    }

    public void getDataCallListResponse(Parcel info, Parcel[] list, int slot) {
        add("getDataCallListResponse " + info(info) + " entries=" + list.length + " " + slot);
    }

    public void getDataRegistrationStateResponse(Parcel info, Parcel reg, int slot) {
        reg.readInt();
        add("getDataRegistrationStateResponse " + info(info) + " regState=" + reg.readInt() + " "
                + slot);
    }
}
