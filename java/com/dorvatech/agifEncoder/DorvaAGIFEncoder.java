package com.dorvatech.agifEncoder;

import android.graphics.Bitmap;
import java.io.ByteArrayOutputStream;

/**
 * Animated GIF encoder. Configure, {@link #start}, add frames in one of the three modes, then
 * {@link #finish}, which writes the file and releases the native encoder; the object is spent
 * afterwards and every call on it does nothing or returns false.
 */
public class DorvaAGIFEncoder {
    static {
        System.loadLibrary("dorvaagifencoderKV");
    }

    /** {@link #setWriteFunc} mode that collects the GIF in memory (written to the path, if any, at finish). */
    public static final int WRITE_TO_MEMORY = 2;

    private long mHandle;

    public DorvaAGIFEncoder() {
        nativeInitHandle(this);
    }

    public void setDelay(int ms) { nativeSetDelay(mHandle, ms); }
    public void setDispose(int disposal) { nativeSetDispose(mHandle, disposal); }
    /** Loop count of the animation, 0 for ever; negative values are ignored. */
    public void setRepeat(int count) { nativeSetRepeat(mHandle, count); }
    /** A transparent colour 0xRRGGBB, or 0 to key out pixels that did not change since the last frame. */
    public void setTransparent(int colour) { nativeSetTransparent(mHandle, colour); }
    public void setFrameRate(float fps) { nativeSetFrameRate(mHandle, fps); }
    /** Selects the NeuQuant quantizer with this sample factor (1 best, 10 default). */
    public void setQuality(int quality) { nativeSetQuality(mHandle, quality); }
    public void setDither(boolean on) { nativeSetDither(mHandle, on ? 1 : 0); }
    /** Frames analysed at the same time by {@link #addFrameMP}. */
    public void setMaxTask(int tasks) { nativeSetMaxTask(mHandle, tasks); }
    /** Worker threads of {@link #addFrameTP}. */
    public void setMaxTaskTP(int threads) { nativeSetMaxTaskTP(mHandle, threads); }
    public void setSize(int width, int height) { nativeSetSize(mHandle, width, height); }
    public void setGlobalSize(int width, int height) { nativeSetGlobalSize(mHandle, width, height); }
    public void setPosition(int x, int y) { nativeSetPosition(mHandle, x, y); }
    public void setMaxResolution(int pixels) { setMaxResolution(mHandle, pixels); }
    public void setWriteFunc(int mode) { nativeSetWriteFunc(mHandle, mode); }

    /** Opens the output; the path may be null after {@code setWriteFunc(WRITE_TO_MEMORY)}. */
    public boolean start(String path) { return nativeStart(mHandle, path); }

    public boolean addFrame(Bitmap frame) { return nativeAddFrame(mHandle, frame); }
    public boolean addFrameMP(Bitmap frame) { return nativeAddFrameMP(mHandle, frame); }
    public boolean addFrameTP(Bitmap frame) { return nativeAddFrameTP(mHandle, frame); }

    /** Ends the GIF and releases the encoder; a second call returns false. */
    public boolean finish() {
        boolean done = nativeFinish(mHandle);
        mHandle = 0;
        return done;
    }

    public int makeContactImage(String src, String dst, int maxSize) {
        return nativeMakeContactImage(src, dst, maxSize);
    }
    public int makeContactImageRect(String src, String dst, int x, int y, int w, int h) {
        return nativeMakeContactImageRect(src, dst, x, y, w, h);
    }
    public int makeContactResizeImageRect(String src, String dst, int dw, int dh, int x, int y, int w, int h) {
        return nativeMakeContactResizeImageRect(src, dst, dw, dh, x, y, w, h);
    }
    public ByteArrayOutputStream makeContactBuffer(byte[] src, int length, int maxSize, int tasks) {
        return nativeMakeContactBuffer(src, length, maxSize, tasks);
    }
    public ByteArrayOutputStream makeContactRectBuffer(byte[] src, int length, int tasks, int x, int y, int w, int h) {
        return nativeMakeContactRectBuffer(src, length, tasks, x, y, w, h);
    }
    public ByteArrayOutputStream makeContactRectResizeBuffer(byte[] src, int length, int tasks, int dw, int dh,
                                                             int x, int y, int w, int h) {
        return nativeMakeContactRectResizeBuffer(src, length, tasks, dw, dh, x, y, w, h);
    }

    private native void nativeInitHandle(Object target);
    private native void nativeSetDelay(long handle, int ms);
    private native void nativeSetDispose(long handle, int disposal);
    private native void nativeSetRepeat(long handle, int count);
    private native void nativeSetTransparent(long handle, int colour);
    private native void nativeSetFrameRate(long handle, float fps);
    private native void nativeSetQuality(long handle, int quality);
    private native void nativeSetDither(long handle, int on);
    private native void nativeSetMaxTask(long handle, int tasks);
    private native void nativeSetMaxTaskTP(long handle, int threads);
    private native void nativeSetSize(long handle, int width, int height);
    private native void nativeSetGlobalSize(long handle, int width, int height);
    private native void nativeSetPosition(long handle, int x, int y);
    private native void setMaxResolution(long handle, int pixels);
    private native boolean nativeStart(long handle, String path);
    private native void nativeSetWriteFunc(long handle, int mode);
    private native boolean nativeAddFrame(long handle, Bitmap frame);
    private native boolean nativeAddFrameMP(long handle, Bitmap frame);
    private native boolean nativeAddFrameTP(long handle, Bitmap frame);
    private native boolean nativeFinish(long handle);

    private native int nativeMakeContactImage(String src, String dst, int maxSize);
    private native int nativeMakeContactImageRect(String src, String dst, int x, int y, int w, int h);
    private native int nativeMakeContactResizeImageRect(String src, String dst, int dw, int dh,
                                                        int x, int y, int w, int h);
    private native ByteArrayOutputStream nativeMakeContactBuffer(byte[] src, int length, int maxSize, int tasks);
    private native ByteArrayOutputStream nativeMakeContactRectBuffer(byte[] src, int length, int tasks,
                                                                     int x, int y, int w, int h);
    private native ByteArrayOutputStream nativeMakeContactRectResizeBuffer(byte[] src, int length, int tasks,
                                                                           int dw, int dh, int x, int y,
                                                                           int w, int h);
}
