package com.norvale.android.hathwick.ostel;

/** Receives the accessibility tree of the engine's views. */
public class TivroA11yBridge {
  public void a11yStart() {}
  public void a11yStartElement(long view, long element, String id, int number, boolean isRoot) {}
  public void a11ySetAriaLabel(long element, String label) {}
  public void a11ySetBoundingBox(long element, int left, int top, int right, int bottom) {}
  public void a11ySetIsEnabled(long element, boolean enabled) {}
  public void a11ySetClassId(long element, String classId) {}
  public void a11yEndElement(long element) {}
  public void a11yEnd() {}
}
