import com.norvale.android.hathwick.ostel.TimedItem;
import com.norvale.android.hathwick.ostel.TivroCallbacks;
import com.norvale.android.hathwick.ostel.TivroResource;
import java.util.ArrayList;
import java.util.List;

/** A host that records the engine's up-calls, for the tests that embed the VM. */
public class RecordingHost extends TivroCallbacks {
  public final List<String> calls = new ArrayList<>();
  public boolean wakeLockFree = true;
  public int sendResult = 0;

  public synchronized String takeCalls() {
    String joined = String.join(";", calls);
    calls.clear();
    return joined;
  }

  @Override
  public synchronized void timerFunc(int delayMs, long deadlineMs) {
    calls.add("timerFunc " + delayMs + " " + deadlineMs);
  }

  @Override
  public synchronized void signalMainThread(long value) {
    calls.add("signalMainThread " + value);
  }

  @Override
  public synchronized void playSound(String name) {
    calls.add("playSound " + name);
  }

  @Override
  public synchronized TivroResource getTivroResource(String name) {
    calls.add("getTivroResource " + name);
    switch (name) {
      case "bytes":
        return new TivroResource(0, new byte[] {1, 2, 3});
      case "not-bytes":
        return new TivroResource(0, "text");
      case "object":
        return new TivroResource(1, "host object");
      case "timed":
        // Latest end first; the times clamp to 0 .. 2^32 - 1.
        return new TivroResource(2, new Object[] {
            new TimedItem(-5, 1L << 33, "late"), new TimedItem(10, 20, "early")});
      case "timed-unordered":
        return new TivroResource(3, new Object[] {
            new TimedItem(10, 20, "early"), new TimedItem(30, 40, "late")});
      case "timed-empty":
        return new TivroResource(3, new Object[0]);
      case "kind-7":
        return new TivroResource(7, "x");
      default:
        return null;
    }
  }

  @Override
  public String formatInt(int value, boolean grouping, int minimumDigits) {
    return Integer.toString(value);
  }

  @Override
  public synchronized boolean acquireWakeLock() {
    calls.add("acquireWakeLock");
    return wakeLockFree;
  }

  @Override
  public int[] getCodepointsForFontSubset() {
    return new int[] {0x41, 0x42, 0x20AC};
  }

  @Override
  public synchronized int offloadSendMessage(byte[] header, byte[] payload) {
    calls.add("offloadSendMessage " + header.length + " " + payload.length);
    return sendResult;
  }
}
