import com.norvale.android.hathwick.ostel.TivroA11yBridge;
import java.util.ArrayList;
import java.util.List;

/** An accessibility bridge that records the engine's walk. */
public class RecordingA11y extends TivroA11yBridge {
  private final List<String> calls = new ArrayList<>();

  public synchronized String takeCalls() {
    String joined = String.join(";", calls);
    calls.clear();
    return joined;
  }

  @Override
  public synchronized void a11yStart() { calls.add("start"); }

  @Override
  public synchronized void a11yStartElement(long view, long element, String id, int number, boolean isRoot) {
    calls.add("element " + view + " " + element + " " + id + " " + number + " " + isRoot);
  }

  @Override
  public synchronized void a11ySetAriaLabel(long element, String label) { calls.add("label " + element + " " + label); }

  @Override
  public synchronized void a11ySetBoundingBox(long element, int left, int top, int right, int bottom) {
    calls.add("box " + element + " " + left + " " + top + " " + right + " " + bottom);
  }

  @Override
  public synchronized void a11ySetIsEnabled(long element, boolean enabled) { calls.add("enabled " + element + " " + enabled); }

  @Override
  public synchronized void a11ySetClassId(long element, String classId) { calls.add("class " + element + " " + classId); }

  @Override
  public synchronized void a11yEndElement(long element) { calls.add("end " + element); }

  @Override
  public synchronized void a11yEnd() { calls.add("end"); }
}
