package dztest;

import android.graphics.Bitmap;
import com.dorvatech.agifDecoder.DorvaAGIFDecoder;
import com.dorvatech.agifEncoder.DorvaAGIFEncoder;
import java.io.File;
import java.io.IOException;
import java.lang.reflect.Field;
import java.lang.reflect.InvocationTargetException;
import java.lang.reflect.Method;
import java.nio.ByteBuffer;
import java.nio.file.Files;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.List;

/**
 * The Java natives on a real JVM. Run as: JniTest CASE TMP_DIR FIXTURES_DIR; each case is a
 * static method of this class; exit status 0 passed (or skipped), 1 failed.
 */
public final class JniTest {
    static File tmp;
    static File fixtures;

    public static void main(String[] args) throws Exception {
        tmp = new File(args[1]);
        fixtures = new File(args[2]);
        tmp.mkdirs();
        // The contact-image cases live in their own class.
        Class<?> owner = args[0].startsWith("contact") ? ContactTest.class : JniTest.class;
        Method test = owner.getDeclaredMethod(args[0]);
        try {
            test.invoke(null);
        } catch (InvocationTargetException e) {
            e.getCause().printStackTrace();
            System.exit(1);
        }
        System.out.println(args[0] + ": passed");
    }

    // ---- checks ----

    static void check(boolean condition, String what) {
        if (!condition) throw new AssertionError(what);
    }

    static void checkEq(long expected, long actual, String what) {
        if (expected != actual) throw new AssertionError(what + ": expected " + expected + ", got " + actual);
    }

    static long handleOf(Object o) throws ReflectiveOperationException {
        Field f = o.getClass().getDeclaredField("mHandle");
        f.setAccessible(true);
        return f.getLong(o);
    }

    static File fixture(String path) {
        File f = new File(fixtures, path);
        if (!f.exists()) {
            System.out.println("skipped: no fixture " + f);
            System.exit(0);
        }
        return f;
    }

    // ---- frames for the encoder ----

    static final int W = 64, H = 48, FRAMES = 10;

    /** The RGB of frame k: gradients that move with k, and a block that walks across. */
    static int[] frameRgb(int k, int x, int y) {
        int r = (x * 4 + k * 13) & 0xFF, g = (y * 5 + k * 7) & 0xFF, b = ((x + y) * 2 + k * 20) & 0xFF;
        if (x >= 4 * k && x < 4 * k + 12 && y >= 16 && y < 32) { r = 250; g = 240; b = 16; }
        return new int[] {r, g, b};
    }

    static Bitmap frameBitmap(int k, int format) {
        Bitmap bitmap = Bitmap.create(W, H, format);
        ByteBuffer p = bitmap.pixels();
        for (int y = 0; y < H; y++) {
            for (int x = 0; x < W; x++) {
                int[] c = frameRgb(k, x, y);
                if (format == Bitmap.RGBA_8888) {
                    p.put((byte) c[0]).put((byte) c[1]).put((byte) c[2]).put((byte) 255);
                } else {
                    p.putShort((short) (((c[0] >> 3) << 11) | ((c[1] >> 2) << 5) | (c[2] >> 3)));
                }
            }
        }
        return bitmap;
    }

    /** What the source shows: the 565 bitmaps carry fewer bits. */
    static byte[] sourceRgb(int k, int format) {
        byte[] out = new byte[W * H * 3];
        for (int i = 0, y = 0; y < H; y++) {
            for (int x = 0; x < W; x++) {
                int[] c = frameRgb(k, x, y);
                for (int j = 0; j < 3; j++) {
                    int v = c[j];
                    if (format == Bitmap.RGB_565) {
                        int bits = j == 1 ? 6 : 5;
                        int q = v >> (8 - bits);
                        v = (q << (8 - bits)) | (q >> (2 * bits - 8));
                    }
                    out[i++] = (byte) v;
                }
            }
        }
        return out;
    }

    static double psnrRgb(byte[] expectedRgb, byte[] rgba) {
        double sum = 0;
        for (int i = 0, j = 0; i < expectedRgb.length; i += 3, j += 4) {
            for (int c = 0; c < 3; c++) {
                double d = (expectedRgb[i + c] & 0xFF) - (rgba[j + c] & 0xFF);
                sum += d * d;
            }
        }
        return sum == 0 ? 99 : 10 * Math.log10(255.0 * 255.0 * expectedRgb.length / sum);
    }

    /** The pipelines, and the inter-frame keying mode in the basic and thread-pool pipelines. */
    enum Mode {
        BASIC, THREAD_PER_FRAME, THREAD_POOL, KEYED_BASIC, KEYED_THREAD_POOL;
        boolean keyed() { return this == KEYED_BASIC || this == KEYED_THREAD_POOL; }
        boolean pool() { return this == THREAD_POOL || this == KEYED_THREAD_POOL; }
    }

    /** Encodes the 10 frames with delay 100 ms and repeat 0; memory set: through the memory sink. */
    static void encode(Mode mode, int format, String path, boolean memory) {
        DorvaAGIFEncoder e = new DorvaAGIFEncoder();
        e.setDelay(100);
        e.setRepeat(0);
        if (mode.keyed()) e.setTransparent(0);
        if (mode == Mode.THREAD_PER_FRAME) e.setMaxTask(3);
        if (mode.pool()) e.setMaxTaskTP(4);
        if (memory) e.setWriteFunc(DorvaAGIFEncoder.WRITE_TO_MEMORY);
        check(e.start(path), "start");
        for (int k = 0; k < FRAMES; k++) {
            Bitmap b = frameBitmap(k, format);
            boolean added = mode == Mode.THREAD_PER_FRAME ? e.addFrameMP(b) : mode.pool() ? e.addFrameTP(b) : e.addFrame(b);
            check(added, mode + " frame " + k);
            checkEq(0, b.lockCount(), "bitmap unlocked after add");
        }
        check(e.finish(), "finish");
    }

    // ---- encoder cases ----

    /** Every mode and both formats: giflib reads back 10 frames of 64 x 48, 100 ms, loop 0, close to the source. */
    static void encodeRoundTrip() throws IOException {
        for (Mode mode : Mode.values()) {
            for (int format : new int[] {Bitmap.RGBA_8888, Bitmap.RGB_565}) {
                String what = mode + " format " + format;
                File out = new File(tmp, "roundtrip_" + mode + "_" + format + ".gif");
                encode(mode, format, out.getPath(), false);
                byte[] gif = Files.readAllBytes(out.toPath());
                int[] info = Probe.readGif(gif);
                check(info != null, what + ": giflib reads the file");
                checkEq(W, info[0], what + " screen width");
                checkEq(H, info[1], what + " screen height");
                checkEq(0, info[2], what + " loop count");
                checkEq(FRAMES, info[3], what + " frames");
                for (int k = 0; k < FRAMES; k++) checkEq(10, info[4 + k], what + " delay of frame " + k);
                // Keying turns unchanged pixels of the frames after a key frame transparent.
                check((info[4 + FRAMES + 1] >= 0) == mode.keyed(), what + ": transparency of frame 1");
                byte[][] shown = Probe.compositeGif(gif);
                for (int k = 0; k < FRAMES; k++) {
                    double psnr = psnrRgb(sourceRgb(k, format), shown[k]);
                    check(psnr >= 30, what + " frame " + k + " PSNR " + psnr);
                }
            }
        }
    }

    /** The memory sink with a path writes the same bytes as the file sink, in every mode. */
    static void memorySinkMatchesFile() throws IOException {
        for (Mode mode : Mode.values()) {
            File file = new File(tmp, "sink_file_" + mode + ".gif");
            File memory = new File(tmp, "sink_memory_" + mode + ".gif");
            encode(mode, Bitmap.RGBA_8888, file.getPath(), false);
            encode(mode, Bitmap.RGBA_8888, memory.getPath(), true);
            check(Arrays.equals(Files.readAllBytes(file.toPath()), Files.readAllBytes(memory.toPath())),
                  mode + ": memory sink and file sink agree");
        }
        // Without a path the GIF stays in memory and is dropped at finish.
        DorvaAGIFEncoder e = new DorvaAGIFEncoder();
        e.setWriteFunc(DorvaAGIFEncoder.WRITE_TO_MEMORY);
        check(e.start(null), "memory sink starts without a path");
        check(e.addFrame(frameBitmap(0, Bitmap.RGBA_8888)), "frame into memory");
        check(e.finish(), "finish of a memory-only encoding");
    }

    /** The other setters reach the encoder: screen, position, frame rate, NeuQuant with dithering. */
    static void settersReachTheEncoder() throws IOException {
        File out = new File(tmp, "settings.gif");
        DorvaAGIFEncoder e = new DorvaAGIFEncoder();
        e.setGlobalSize(80, 60);
        e.setSize(W, H);
        e.setPosition(8, 6);
        e.setFrameRate(4f);
        e.setQuality(1);
        e.setDither(true);
        e.setDispose(1);
        check(e.start(out.getPath()), "start");
        for (int k = 0; k < 2; k++) check(e.addFrame(frameBitmap(k, Bitmap.RGBA_8888)), "frame " + k);
        check(e.finish(), "finish");
        byte[] gif = Files.readAllBytes(out.toPath());
        int[] info = Probe.readGif(gif);
        check(info != null, "giflib reads the file");
        checkEq(80, info[0], "screen width");
        checkEq(60, info[1], "screen height");
        checkEq(-1, info[2], "no loop extension");
        checkEq(2, info[3], "frames");
        checkEq(25, info[4], "delay from the frame rate");
        checkEq(8, info[4 + 3 * 2], "left");
        checkEq(6, info[5 + 3 * 2], "top");
        byte[] shown = Probe.compositeGif(gif)[1];
        byte[] window = new byte[W * H * 4];
        for (int y = 0; y < H; y++) System.arraycopy(shown, ((y + 6) * 80 + 8) * 4, window, y * W * 4, W * 4);
        double psnr = psnrRgb(sourceRgb(1, Bitmap.RGBA_8888), window);
        check(psnr >= 28, "NeuQuant frame at its position, PSNR " + psnr);
    }

    /** Bitmaps the encoder cannot take, missing paths and spent encoders fail and write nothing. */
    static void encoderRefusals() throws IOException, ReflectiveOperationException {
        DorvaAGIFEncoder e = new DorvaAGIFEncoder();
        check(!e.start(null), "no path and no memory sink");
        e.setWriteFunc(1);
        check(!e.start(null), "mode 1 leaves the file sink in force");

        File refused = new File(tmp, "refused.gif");
        File plain = new File(tmp, "plain.gif");
        check(e.start(refused.getPath()), "start");
        Bitmap[] wrong = {
            Bitmap.create(W, H, Bitmap.ALPHA_8),
            Bitmap.createRaw(W, H, W * 4 + 8, Bitmap.RGBA_8888, (W * 4 + 8) * H),  // padded rows
            Bitmap.createRaw(W, H, W * 2 - 2, Bitmap.RGB_565, W * 2 * H),         // rows overlap
            Bitmap.createRaw(W, H, W * 4, Bitmap.RGBA_8888, W * 4 * H - 1),      // buffer too small
            Bitmap.createRaw(0, H, 0, Bitmap.RGBA_8888, 16),
        };
        for (Bitmap b : wrong) {
            check(!e.addFrame(b), "refused bitmap " + b.getWidth() + "x" + b.getHeight() + " format "
                  + b.getFormat() + " stride " + b.getRowBytes());
            check(!e.addFrameMP(b) && !e.addFrameTP(b), "refused by every mode");
            checkEq(0, b.lockCount(), "refused bitmap left unlocked");
        }
        check(!e.addFrame(null), "null bitmap");
        check(e.addFrame(frameBitmap(0, Bitmap.RGBA_8888)), "good frame after the refusals");
        check(e.finish(), "finish");
        check(!e.finish(), "second finish");
        checkEq(0, handleOf(e), "mHandle cleared by finish");
        check(!e.start(plain.getPath()) && !e.addFrame(frameBitmap(0, Bitmap.RGBA_8888)), "spent encoder");
        e.setDelay(10);  // setters on a spent encoder do nothing

        DorvaAGIFEncoder p = new DorvaAGIFEncoder();
        check(p.start(plain.getPath()) && p.addFrame(frameBitmap(0, Bitmap.RGBA_8888)) && p.finish(), "plain");
        check(Arrays.equals(Files.readAllBytes(plain.toPath()), Files.readAllBytes(refused.toPath())),
              "refused bitmaps wrote nothing");
    }

    // ---- decoder cases ----

    static final String LOG_LINE = "dorva agif - decodeAGIF ret : %d, wdt : %d, hgt : %d";

    /** The captured lines under the decoder natives' tag. */
    static String[] decoderLog() {
        return Arrays.stream(Probe.takeLog()).filter(l -> l.split("\t")[1].equals("dorva")).toArray(String[]::new);
    }

    static void checkLog(int ret, int width, int height, String what) {
        String[] lines = decoderLog();
        checkEq(1, lines.length, what + ": one log line per frame");
        String expected = "6\tdorva\t" + String.format(LOG_LINE, ret, width, height);
        check(lines[0].equals(expected), what + ": log line '" + lines[0] + "'");
    }

    /** Files the library and giflib both decode whole, so every frame must come out. */
    static final List<String> WHOLE = Arrays.asList(
        "anim-gr.gif", "beacon.gif", "chi.gif", "different_transparency.gif", "dispose_bgnd.gif",
        "dispose_bgnd_transparency.gif", "dispose_none.gif", "dispose_prev.gif", "gifplayer-muybridge.gif",
        "iss634.gif", "test_extents.gif", "hopper.gif", "transparent.gif", "interlaced.gif");

    /**
     * Every GIF of the fixtures, at its own size and fitted into half of it, from its path and from
     * a buffer: the natives give the C entry point's frames and results, and log each frame.
     */
    static void decodeFixtures() throws IOException {
        File dir = fixture("gif");
        File[] files = dir.listFiles((d, name) -> name.endsWith(".gif"));
        Arrays.sort(files);
        Probe.captureLog();
        int compared = 0;
        for (File file : files) {
            String name = file.getName();
            byte[] bytes = Files.readAllBytes(file.toPath());
            DorvaAGIFDecoder probe = new DorvaAGIFDecoder(file.getPath());
            check(probe.isValid() == new DorvaAGIFDecoder(bytes, bytes.length).isValid(),
                  name + ": path and buffer agree on validity");
            if (!probe.isValid()) {
                check(!WHOLE.contains(name), name + " is kept");
                checkEq(0, Probe.openC(file.getPath(), 1, 1), name + ": C entry point refuses it too");
                continue;
            }
            int width = probe.getWidth(), height = probe.getHeight(), frames = probe.getNumOfFrame();
            checkEq(1, probe.finish(), name + " finish without a frame");
            if ((long) width * height > 4096 * 4096 || width < 1 || height < 1) continue;
            for (int[] size : new int[][] {{width, height}, {Math.max(1, width / 2), Math.max(1, height / 2)}}) {
                String what = name + " at " + size[0] + "x" + size[1];
                // A decoder keeps the size of its first frame until the animation restarts.
                DorvaAGIFDecoder fromPath = new DorvaAGIFDecoder(file.getPath());
                DorvaAGIFDecoder fromBuffer = new DorvaAGIFDecoder(bytes, bytes.length);
                checkEq(width, fromBuffer.getWidth(), what + " width");
                checkEq(height, fromBuffer.getHeight(), what + " height");
                checkEq(frames, fromBuffer.getNumOfFrame(), what + " frames");
                Bitmap a = Bitmap.create(size[0], size[1], Bitmap.RGBA_8888);
                Bitmap b = Bitmap.create(size[0], size[1], Bitmap.RGBA_8888);
                byte[] expected = new byte[size[0] * size[1] * 4];
                long c = Probe.openC(file.getPath(), size[0], size[1]);
                check(c != 0, what + ": C decoder");
                List<Integer> codes = new ArrayList<>();
                // One round, then the first frame of the next.
                for (int round = 0; round < 2; round++) {
                    int ret;
                    do {
                        ret = fromPath.decodeFrame(a);
                        checkLog(ret, size[0], size[1], what);
                        checkEq(ret, fromBuffer.decodeFrame(b), what + ": buffer source");
                        checkLog(ret, size[0], size[1], what);
                        checkEq(Probe.decodeC(c, expected), ret, what + " frame " + codes.size() + " result");
                        check(Arrays.equals(expected, a.copyPixels()), what + " frame " + codes.size() + " pixels");
                        check(Arrays.equals(expected, b.copyPixels()), what + " frame " + codes.size() + " buffer pixels");
                        checkEq(0, a.lockCount() + b.lockCount(), what + ": bitmaps unlocked");
                        codes.add(ret);
                    } while (ret == 1 && round == 0 && codes.size() <= frames + 1);
                    if (ret == 0) break;
                }
                Probe.closeC(c);
                if (WHOLE.contains(name)) {
                    List<Integer> want = new ArrayList<>();
                    for (int i = 1; i < frames; i++) want.add(1);
                    want.add(3);
                    want.add(frames > 1 ? 1 : 3);  // the next round starts again
                    check(codes.equals(want), what + ": results " + codes + ", expected " + want);
                }
                checkEq(1, fromPath.finish(), what + " finish");
                checkEq(1, fromBuffer.finish(), what + " finish of the buffer source");
                compared++;
            }
        }
        Probe.releaseLog();
        check(compared >= 2 * WHOLE.size(), "decoded " + compared + " files and sizes");
    }

    static DorvaAGIFDecoder open(File file) throws IOException {
        byte[] bytes = Files.readAllBytes(file.toPath());
        return new DorvaAGIFDecoder(bytes, bytes.length);
    }

    /** Sources that are no GIF, wrong lengths, wrong bitmaps and a double finish fail cleanly. */
    static void decoderRefusals() throws IOException, ReflectiveOperationException {
        File gif = fixture("gif/anim-gr.gif");
        File jpeg = fixture("jpeg/testorig.jpg");
        byte[] bytes = Files.readAllBytes(gif.toPath());
        Bitmap good = Bitmap.create(100, 50, Bitmap.RGBA_8888);
        Probe.captureLog();

        DorvaAGIFDecoder[] invalid = {
            new DorvaAGIFDecoder(jpeg.getPath()),
            new DorvaAGIFDecoder((String) null),
            new DorvaAGIFDecoder(new File(tmp, "missing.gif").getPath()),
            new DorvaAGIFDecoder(null, 10),
            new DorvaAGIFDecoder(bytes, 0),
            new DorvaAGIFDecoder(bytes, -1),
            new DorvaAGIFDecoder(bytes, bytes.length + 1),
            new DorvaAGIFDecoder(bytes, Integer.MAX_VALUE),
            new DorvaAGIFDecoder(Files.readAllBytes(jpeg.toPath()), (int) jpeg.length()),
        };
        for (int i = 0; i < invalid.length; i++) {
            DorvaAGIFDecoder d = invalid[i];
            check(!d.isValid(), "source " + i + " refused");
            checkEq(0, d.getNumOfFrame() + d.getWidth() + d.getHeight() + d.getDelay(), "getters of refused " + i);
            checkEq(0, d.decodeFrame(good), "decode on refused " + i);
            checkEq(0, d.finish(), "finish of refused " + i);
        }
        String[] logged = decoderLog();
        check(logged.length == 0, "nothing decoded, nothing logged: " + String.join(" / ", logged));

        // A longer array decodes its first length bytes.
        byte[] padded = Arrays.copyOf(bytes, bytes.length + 100);
        DorvaAGIFDecoder prefix = new DorvaAGIFDecoder(padded, bytes.length);
        check(prefix.isValid(), "prefix of a longer array");
        checkEq(2, prefix.getNumOfFrame(), "frames of the prefix");
        checkEq(1, prefix.finish(), "finish of the prefix");

        DorvaAGIFDecoder d = open(gif);
        check(d.isValid(), "anim-gr kept");
        Bitmap[] wrong = {
            Bitmap.create(100, 50, Bitmap.RGB_565),
            Bitmap.create(100, 50, Bitmap.ALPHA_8),
            Bitmap.createRaw(100, 50, 100 * 4 + 4, Bitmap.RGBA_8888, (100 * 4 + 4) * 50),  // padded rows
            Bitmap.createRaw(100, 50, 100 * 4, Bitmap.RGBA_8888, 100 * 4 * 50 - 1),        // buffer too small
            Bitmap.createRaw(0, 50, 0, Bitmap.RGBA_8888, 64),
            null,
        };
        for (Bitmap b : wrong) {
            checkEq(0, d.decodeFrame(b), "wrong bitmap refused");
            if (b != null) checkEq(0, b.lockCount(), "refused bitmap left unlocked");
        }
        checkEq(0, decoderLog().length, "refused bitmaps are not decoded");
        checkEq(1, d.decodeFrame(good), "first frame after the refusals");
        checkLog(1, 100, 50, "first frame");
        checkEq(1, d.finish(), "finish with frames left");
        checkEq(0, handleOf(d), "mHandle cleared by finish");
        checkEq(0, d.finish(), "second finish");
        checkEq(0, d.decodeFrame(good), "decode after finish");
        Probe.releaseLog();
    }
}
