package android.graphics;

import java.nio.ByteBuffer;
import java.nio.ByteOrder;

/**
 * Test-only stand-in for Android's Bitmap: the fields the native bitmap stand-in reads. Pixels
 * live in a direct buffer, rows stride bytes apart; RGBA_8888 pixels are the bytes R, G, B, A and
 * RGB_565 pixels 16-bit words in native byte order.
 */
public final class Bitmap {
    public static final int RGBA_8888 = 1;
    public static final int RGB_565 = 4;
    public static final int ALPHA_8 = 8;

    final int width;
    final int height;
    final int stride;
    final int format;
    final ByteBuffer pixels;
    int lockCount;  // locks not yet undone by the natives

    private Bitmap(int width, int height, int stride, int format, int capacity) {
        this.width = width;
        this.height = height;
        this.stride = stride;
        this.format = format;
        this.pixels = ByteBuffer.allocateDirect(capacity).order(ByteOrder.nativeOrder());
    }

    public static int bytesPerPixel(int format) {
        switch (format) {
            case RGBA_8888: return 4;
            case RGB_565: return 2;
            case ALPHA_8: return 1;
            default: return 0;
        }
    }

    /** A bitmap with packed rows. */
    public static Bitmap create(int width, int height, int format) {
        int stride = width * bytesPerPixel(format);
        return new Bitmap(width, height, stride, format, stride * height);
    }

    /** A bitmap whose fields and buffer size are whatever the caller says. */
    public static Bitmap createRaw(int width, int height, int stride, int format, int capacity) {
        return new Bitmap(width, height, stride, format, capacity);
    }

    public int getWidth() { return width; }
    public int getHeight() { return height; }
    public int getRowBytes() { return stride; }
    public int getFormat() { return format; }
    public ByteBuffer pixels() { return pixels; }
    public int lockCount() { return lockCount; }

    public byte[] copyPixels() {
        byte[] out = new byte[pixels.capacity()];
        pixels.duplicate().clear().get(out);
        return out;
    }
}
