import com.norvale.android.hathwick.ostel.TivroCallbacks;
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
