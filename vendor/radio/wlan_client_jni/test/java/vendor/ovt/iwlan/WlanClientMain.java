package vendor.ovt.iwlan;

/**
 * A WLAN data client program on slot 0: sets up a data call, prints every
 * callback line, and after the service dies keeps asking (a new serial
 * every 200 ms) until a setup succeeds again; then ends.
 */
public final class WlanClientMain {
    private WlanClientMain() {}

    private static int printed = 0;

    private static boolean printNew(String needle) {
        String[] calls = IWlanAidlClient.calls();
        boolean seen = false;
        for (; printed < calls.length; ++printed) {
            System.out.println(calls[printed]);
            if (calls[printed].contains(needle)) seen = true;
        }
        System.out.flush();
        return seen;
    }

    private static void waitFor(String needle) throws InterruptedException {
        while (!printNew(needle)) {
            Thread.sleep(50);
        }
    }

    public static void main(String[] args) throws InterruptedException {
        JniHelper.initialize(0);
        JniHelper.setupDefault(0, 1);
        waitFor("serial=1 error=0");
        waitFor("aidlServiceDied 0");
        for (int serial = 2; ; ++serial) {
            JniHelper.setupDefault(0, serial);
            Thread.sleep(200);
            if (printNew("error=0")) break;
        }
        System.out.println("done");
    }
}
