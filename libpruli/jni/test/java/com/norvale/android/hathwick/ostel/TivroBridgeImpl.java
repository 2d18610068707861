package com.norvale.android.hathwick.ostel;

import android.hardware.HardwareBuffer;
import android.os.SharedMemory;
import java.io.PrintWriter;

/** One engine instance of libostel. */
public class TivroBridgeImpl {
  static {
    // A test that embeds the VM binds the natives itself.
    if (!Boolean.getBoolean("ostel.embedded")) System.loadLibrary("ostel");
  }

  private long mNativeContextPtr;

  public long nativeContext() {
    return mNativeContextPtr;
  }

  // Lifecycle, settings, environment and diagnostics.
  public native void onCreateNative();
  public native int onDestroyNative();
  public native void registerTivroCallbacksNative(TivroCallbacks callbacks);
  public native void registerTivroA11yCallbacks(TivroA11yBridge bridge);
  public native void glueMain(boolean offloadEnabled, String directory, long cacheBudget, int apiMode);
  public native void onSurfaceCreated();
  public native void onSurfaceDestroyed();
  public native int glueGetValue(int index);
  public native void glueSetValue(int index, int value);
  public native void glueSetFloatValue(int index, float value);
  public native String getEnv(String name, String defaultValue);
  public native boolean hasEnv(String name);
  public native void setEnv(String name, String value);
  public native void unsetEnv(String name);
  public static native int getInt(String name);
  public static native long getLong(String name);
  public native int dump(PrintWriter writer, String[] args);
  public native void glueHandleShellCommand(PrintWriter writer, String command, boolean flag, int[] ints,
      String[] strings);
  public native void exit(long view, int code);
  public native HardwareBuffer glueDrawSnapshot();
  public native void showOnlySnapshotPlane();
  public native void showAllExceptSnapshotPlane();
  public native void showAllPlanes();

  // Input, time, timers and signals.
  public native void glueDrawFrame();
  public native void glueKeyDown(int key);
  public native void glueKeyUp(int key);
  public native int glueTouchEvent(int button, int type, int x, int y);
  public native void glueRotateEvent(int a, int b, float value);
  public native void glueScaleEvent(int a, int b, float value);
  public native void glueOrientationChanged(int orientation);
  public native void glueSizeChanged(int width, int height);
  public native void glueTimerEvent(long time);
  public native void suppressTimers(boolean suppress);
  public native boolean hasOverdueTimers();
  public native void glueSignalEvent(long value);
  public native void glueNotifyTaskEvent(long value);
  public native void signalMainThread(long view, long value);
  public native void glueSetDebugTime(int time);
  public native void setDebugTime(long time);
  public native long getDebugTime();
  public native void glueSetTaskTestTime(long time);
  public native void glueResetTaskTestTime();

  // Display offload.
  public native void glueOffloadReceiveMessage(byte[] header, byte[] payload);
  public native void glueOffloadReceiveMessage(byte[] header, SharedMemory payload);
  public native byte[] testSharedMemoryMapping(SharedMemory memory);
  public native void glueHandleTivroMessage(byte[] data, int length);
  public native int glueOffloadEvent(int event);
  public native int glueOffloadGetState();
  public native void glueOffloadState(int state);
  public native void glueOffloadTimeout();
  public native boolean glueIsReadyToRender();
  public native void pipeTimeout();
  public static native long glueGetOffloadVersion();
  public static native int getPipeVersion();
  public static native boolean isOffloadV3Compatible();
  public native int setTaskOffloadEnabled(boolean enabled);
  public native void glueHandleAmbientTransition(int mode);

  // Views, elements, attributes, widgets, events, the trove and timed cache content.
  public native void loadView(long a0, String a1);
  public native long loadView3(long a0, String a1);
  public native void unloadView(long a0);
  public native void reloadView(long a0);
  public native void resetView(long a0);
  public native void closeView(long a0);
  public native void moveViewTop(long a0);
  public native long getNextView(long a0);
  public native long getPreviousView(long a0);
  public native long getParentView(long a0);
  public native String getViewId(long a0);
  public native String getViewHref(long a0);
  public native String getViewXml(long a0);
  public native long createElementHandle(long a0, long a1);
  public native void deleteElementHandle(long a0, long a1);
  public native long duplicateElementHandle(long a0, long a1);
  public native long getTopmostElement(long a0);
  public native long getElementById(long a0, long a1, String a2, String a3);
  public native long getElementByIdNumber(long a0, long a1);
  public native String getElementId(long a0, long a1);
  public native long getElementIdNumber(long a0, long a1);
  public native String getElementTagName(long a0, long a1);
  public native long getFirstChildElement(long a0, long a1, String a2);
  public native long getLastChildElement(long a0, long a1, String a2);
  public native long getNextSiblingElement(long a0, long a1, String a2);
  public native long getPreviousSiblingElement(long a0, long a1, String a2);
  public native long getParentElement(long a0, long a1, String a2);
  public native long insertBeforeElement(long a0, long a1, long a2, long a3);
  public native long appendChildElement(long a0, long a1, long a2);
  public native void removeChildElement(long a0, long a1, long a2);
  public native boolean contains(long a0, long a1, long a2);
  public native boolean hasAttribute(long a0, long a1, String a2);
  public native String getElementAttributeValue(long a0, long a1, String a2);
  public native void setElementAttributeValue(long a0, long a1, String a2, String a3);
  public native void getElementSize(long a0, long a1, float[] a2);
  public native void getElementVertexes(long a0, long a1, long a2, float[] a3);
  public native boolean isAnimationElement(long a0, long a1);
  public native void beginElementAnimation(long a0, long a1);
  public native void endElementAnimation(long a0, long a1);
  public native void setFocus(long a0, long a1, boolean a2, boolean a3);
  public native void setWidgetValue(long a0, long a1, int a2, boolean a3);
  public native void getWidgetValue(long a0, long a1, int[] a2);
  public native void setWidgetState(long a0, long a1, int a2, boolean a3);
  public native int animateWidget(long a0, long a1, int a2, boolean a3);
  public native void setWidgetText(long a0, long a1, String a2, String a3, String a4);
  public native String getWidgetText(long a0, long a1, String a2, String a3);
  public native void setWidgetImage(long a0, long a1, String a2, String a3, String a4);
  public native String getWidgetImage(long a0, long a1, String a2, String a3);
  public native void reloadWidget(long a0, long a1);
  public native void setData(long a0, long a1, int a2, String[] a3, String[] a4);
  public native void callComplicationHelper(long a0, long a1);
  public native int getEventValue(long a0, String a1);
  public native boolean isCustomEvent(long a0, int a1);
  public native boolean isKeyboardEvent(long a0, int a1);
  public native boolean isPointerEvent(long a0, int a1);
  public native boolean isWidgetEvent(long a0, int a1);
  public native void sendCustomEvent(long a0, int a1, boolean a2);
  public native void sendCustomEventToAll(long a0, int a1, boolean a2);
  public native void setCustomEvents(String[] a0, int[] a1);
  public native void setCustomColors(String[] a0, int[] a1);
  public native String getTroveNameByIndex(long a0, int a1);
  public native void setLocaleTexts(long a0, String[] a1, String[] a2);
  public native void loadTimedStrings(long a0, String a1, String[] a2, long[] a3, long[] a4, int a5);
  public native void loadTimedTexture(long a0, String a1, long a2, long a3, int a4, int a5, int a6, int a7, int a8, byte[] a9);
  public native void resetCacheFile(long a0, int a1, String a2);
  public native void setTroveValue(long a0, String a1, TroveValue a2, int a3);
  public native TroveValue getTroveValue(long a0, String a1);
}
