#!/usr/bin/env bash
# Builds the seed corpora of the fuzz targets in OUT (default build/fuzz/corpus): images made here
# with ImageMagick, cjpeg and the giflib tools, and the real-world images of the shared fixtures
# when they are there. Every seed starts with the option bytes its target reads first.
# Usage: tests/fuzz/make_corpus.sh [OUT]
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
out=${1:-$root/build/fuzz/corpus}
fixtures=${DZ_FIXTURES:-$root/../shared/fixtures}
gen=$out/generated
rm -rf "$out"
mkdir -p "$gen" "$out/parse" "$out/gif" "$out/jpeg_header" "$out/jpeg_decode" "$out/exif" "$out/encoder" \
  "$out/jpeg_pdecode" "$out/jpeg_region"

have() { command -v "$1" >/dev/null 2>&1; }
im() { convert "$@" 2>/dev/null || true; }  # a format ImageMagick lacks only costs one seed

# ---- generated images ----
if have convert; then
  im -size 1x1 xc:red "$gen/one.gif"
  im -size 16x12 gradient:blue-yellow "$gen/gradient.gif"
  im -size 40x30 plasma:fractal -seed 3 -colors 200 "$gen/plasma.gif"
  im -size 33x17 pattern:checkerboard -interlace GIF "$gen/interlaced.gif"
  im -size 20x20 xc:none -fill red -draw "circle 10,10 10,3" "$gen/transparent.gif"
  im -size 200x3 gradient: -colors 4 "$gen/wide.gif"
  for d in None Background Previous; do
    im -dispose "$d" -delay 7 -loop 3 -size 24x18 xc:white \
       \( -size 10x8 xc:red -repage +2+3 \) \( -size 6x6 xc:none -fill blue -draw "point 2,2" -repage +15+9 \) \
       "$gen/anim_$d.gif"
  done
  im -size 64x48 plasma:fractal -seed 5 -quality 80 "$gen/baseline.jpg"
  im -size 64x48 plasma:fractal -seed 5 -interlace JPEG "$gen/progressive.jpg"
  im -size 31x19 gradient:gray -colorspace Gray "$gen/gray.jpg"
  im -size 64x48 plasma:fractal -seed 7 -sampling-factor 2x2 -define jpeg:restart-interval=1 "$gen/restart.jpg"
  im -size 17x9 plasma:fractal -seed 7 -sampling-factor 1x1 "$gen/444.jpg"
  im -size 40x30 plasma:fractal -colorspace CMYK "$gen/cmyk.jpg"
  im -size 40x30 plasma:fractal -compress JPEG "$gen/jpeg_in.tif"
  im -size 40x30 plasma:fractal "$gen/plain.tif"
  im -size 9x7 plasma:fractal "$gen/image.png"
  im -size 9x7 plasma:fractal -interlace PNG "$gen/interlaced.png"
  im -size 9x7 plasma:fractal "$gen/image.bmp"
  im -size 13x5 pattern:checkerboard "$gen/image.wbmp"
  im -size 300x2 pattern:checkerboard "$gen/wide.wbmp"
fi
if have cjpeg && [ -f "$gen/baseline.jpg" ]; then
  convert "$gen/baseline.jpg" "$gen/source.ppm" 2>/dev/null || true
  if [ -f "$gen/source.ppm" ]; then
    cjpeg -quality 50 "$gen/source.ppm" >"$gen/cjpeg.jpg"
    cjpeg -progressive "$gen/source.ppm" >"$gen/cjpeg_progressive.jpg"
    cjpeg -grayscale "$gen/source.ppm" >"$gen/cjpeg_gray.jpg"
    cjpeg -restart 2B "$gen/source.ppm" >"$gen/cjpeg_restart.jpg"
    cjpeg -optimize -sample 2x1 "$gen/source.ppm" >"$gen/cjpeg_422.jpg"
    cjpeg -arithmetic "$gen/source.ppm" >"$gen/cjpeg_arith.jpg" 2>/dev/null || rm -f "$gen/cjpeg_arith.jpg"
    # Progressive: the default script with restarts (every row, every 3 MCUs), a script that
    # splits the AC bands finely and sends two refinement bits, one DC scan per component (the
    # first scan then holds one component), gray and 4:4:4, and sizes of one MCU or less.
    {
      echo "0,1,2: 0-0, 0, 2;"
      for c in 0 1 2; do echo "$c: 1-2, 0, 2; $c: 3-9, 0, 2; $c: 10-63, 0, 2;"; done
      echo "0,1,2: 0-0, 2, 1;"
      for c in 0 1 2; do echo "$c: 1-5, 2, 1; $c: 6-63, 2, 1;"; done
      echo "0,1,2: 0-0, 1, 0;"
      for c in 0 1 2; do echo "$c: 1-63, 1, 0;"; done
    } >"$gen/split.scans"
    printf '0: 0-0, 0, 0; 1: 0-0, 0, 0; 2: 0-0, 0, 0;\n0: 1-63, 0, 0; 1: 1-63, 0, 0; 2: 1-63, 0, 0;\n' >"$gen/dc_apart.scans"
    cjpeg -progressive -restart 1 "$gen/source.ppm" >"$gen/progressive_restart_rows.jpg"
    cjpeg -progressive -restart 3B -sample 2x1 "$gen/source.ppm" >"$gen/progressive_restart_422.jpg"
    cjpeg -scans "$gen/split.scans" "$gen/source.ppm" >"$gen/progressive_split.jpg"
    cjpeg -scans "$gen/split.scans" -restart 2B "$gen/source.ppm" >"$gen/progressive_split_restart.jpg"
    cjpeg -scans "$gen/dc_apart.scans" -sample 2x2 "$gen/source.ppm" >"$gen/progressive_dc_apart.jpg"
    cjpeg -progressive -grayscale "$gen/source.ppm" >"$gen/progressive_gray.jpg"
    cjpeg -progressive -sample 1x1 -quality 95 "$gen/source.ppm" >"$gen/progressive_444.jpg"
    for size in 1x1 8x8 17x9 33x20; do
      convert "$gen/source.ppm" -resize "$size!" "$gen/small.ppm" 2>/dev/null &&
        cjpeg -scans "$gen/split.scans" -restart 1B "$gen/small.ppm" >"$gen/progressive_split_$size.jpg" &&
        cjpeg -progressive "$gen/small.ppm" >"$gen/progressive_$size.jpg" || true
    done
    rm -f "$gen/source.ppm" "$gen/small.ppm" "$gen/split.scans" "$gen/dc_apart.scans"
  fi
fi
if have cjpeg && have convert; then
  # Above the parallel decoder's threshold: restarts every row, every 3 MCUs, none; 4:4:4 and
  # gray; small enough to stay whole in a seed.
  convert -size 1040x1048 gradient:red-blue "$gen/large.ppm" 2>/dev/null || true
  if [ -f "$gen/large.ppm" ]; then
    cjpeg -quality 40 -restart 1 "$gen/large.ppm" >"$gen/large_restart_rows.jpg"
    cjpeg -quality 40 -restart 3B "$gen/large.ppm" >"$gen/large_restart_3.jpg"
    cjpeg -quality 40 "$gen/large.ppm" >"$gen/large_no_restart.jpg"
    cjpeg -quality 40 -sample 1x1 -restart 2 "$gen/large.ppm" >"$gen/large_444_restart.jpg"
    cjpeg -quality 40 -grayscale "$gen/large.ppm" >"$gen/large_gray.jpg"
    rm -f "$gen/large.ppm"
  fi
fi
if have jpegtran && [ -f "$gen/restart.jpg" ]; then
  # The same coefficients as the baseline seeds, sent progressively.
  jpegtran -progressive "$gen/restart.jpg" >"$gen/jpegtran_progressive_restart.jpg" 2>/dev/null || true
  jpegtran -progressive "$gen/444.jpg" >"$gen/jpegtran_progressive_444.jpg" 2>/dev/null || true
fi
if have gifbuild && [ -f "$gen/anim_None.gif" ]; then
  # giflib's own writer, from its text dump of an ImageMagick animation.
  gifbuild -d "$gen/anim_None.gif" >"$gen/anim.txt" 2>/dev/null && gifbuild "$gen/anim.txt" >"$gen/giflib.gif" 2>/dev/null || true
  rm -f "$gen/anim.txt"
fi
if have gifsicle && [ -f "$gen/plasma.gif" ]; then
  gifsicle -O3 --colors 16 "$gen/plasma.gif" -o "$gen/gifsicle_16.gif" 2>/dev/null || true
  gifsicle --interlace --loopcount=forever "$gen/anim_Background.gif" -o "$gen/gifsicle_loop.gif" 2>/dev/null || true
fi
if have exiftool && [ -f "$gen/baseline.jpg" ]; then
  # EXIF with an orientation, text fields, GPS and a JPEG thumbnail; one big-endian.
  cp "$gen/baseline.jpg" "$gen/exif.jpg"
  exiftool -q -overwrite_original -n -Orientation=6 -Make=Fuzz -Model=Seed -Software=corpus \
    -DateTimeOriginal="2020:01:02 03:04:05" -ExifImageWidth=64 -ExifImageHeight=48 \
    -GPSLatitude=48.5 -GPSLatitudeRef=N -GPSLongitude=2.25 -GPSLongitudeRef=E -GPSMapDatum=WGS-84 \
    "-ThumbnailImage<=$gen/444.jpg" "$gen/exif.jpg" 2>/dev/null || rm -f "$gen/exif.jpg"
  # Thumbnails of the other orientation, sides odd and even: turned under thumbnail policy 3.
  im -size 96x64 plasma:fractal -seed 9 "$gen/thumb_turned_landscape.jpg"
  im -size 45x61 plasma:fractal -seed 11 -sampling-factor 2x1 "$gen/portrait_thumb.jpg"
  im -size 64x97 plasma:fractal -seed 13 "$gen/thumb_turned_portrait.jpg"
  im -size 61x45 plasma:fractal -seed 15 "$gen/landscape_thumb.jpg"
  for pair in landscape:portrait portrait:landscape; do
    main=$gen/thumb_turned_${pair%%:*}.jpg thumb=$gen/${pair##*:}_thumb.jpg
    [ -f "$main" ] && [ -f "$thumb" ] &&
      exiftool -q -overwrite_original "-ThumbnailImage<=$thumb" "$main" 2>/dev/null || rm -f "$main"
  done
  cp "$gen/gray.jpg" "$gen/exif_motorola.jpg"
  exiftool -q -overwrite_original -n -ExifByteOrder=MM -Orientation=3 -Copyright=seed "$gen/exif_motorola.jpg" \
    2>/dev/null || rm -f "$gen/exif_motorola.jpg"
fi
find "$gen" -size 0 -delete

# ---- the seeds: a file's first 64 KiB behind its target's option bytes ----
inputs=("$gen"/*)
[ -d "$fixtures" ] && inputs+=("$fixtures"/gif/*.gif "$fixtures"/jpeg/*.jpg)
seed() {  # seed DIR NAME FILE OPTION-BYTES...
  local dir=$1 name=$2 file=$3
  shift 3
  { printf "$(printf '\\%03o' "$@")"; head -c 65536 "$file"; } >"$dir/$name"
}
i=0
for f in "${inputs[@]}"; do
  [ -f "$f" ] || continue
  base=$(basename "$f")
  i=$((i + 1))
  # parse: which cursor entry, the callback read size, the GIF minimum delay.
  seed "$out/parse" "$base.0" "$f" $((i % 6)) 1 0
  seed "$out/parse" "$base.1" "$f" $((i % 6 + 128)) 13 20
  case "$base" in
    *.gif)
      # gif: format and stream kind, rotation/raw/fit/read size, request width and height - 1.
      seed "$out/gif" "$base.rgba" "$f" 3 0 63 63
      seed "$out/gif" "$base.565_fit" "$f" $((6 + 0)) $((1 << 3 | 1)) 31 15
      seed "$out/gif" "$base.888_raw" "$f" $((12 + 1)) $((4 | 2 << 3 | 64)) 99 99
      seed "$out/gif" "$base.bgra_stretch" "$f" $((18 + 4)) $((3 | 4 << 3 | 128)) 20 40
      ;;
    *.jpg)
      # jpeg_header: format, kept-region option and stream kind; the callback read size.
      seed "$out/jpeg_header" "$base.memory" "$f" 1 0
      seed "$out/jpeg_header" "$base.callbacks" "$f" $((1 << 2 | 2)) 6
      seed "$out/jpeg_header" "$base.stdio" "$f" $((2 << 2 | 1)) 0
      # jpeg_decode: format and stream kind; rotation and fit; policy, orientation, accurate
      # transform and read size; request width and height - 1, or a width of 0 to 3 for the
      # image's own size, a half, a quarter or an eighth of it.
      seed "$out/jpeg_decode" "$base.rgba" "$f" 6 0 1 0 0
      seed "$out/jpeg_decode" "$base.565_turned" "$f" 15 $((1 | 3 << 2)) $((4 | 8 | 3 << 4)) 0 0
      seed "$out/jpeg_decode" "$base.i420_half" "$f" 32 $((3 << 2)) 0 1 0
      seed "$out/jpeg_decode" "$base.nv21_policy" "$f" 12 $((2 | 1 << 2)) $((2 | 4)) 0 0
      seed "$out/jpeg_decode" "$base.gray_quarter" "$f" 19 $((2 << 2)) 8 2 0
      seed "$out/jpeg_decode" "$base.bgra_request" "$f" 7 0 1 63 47
      # jpeg_region: format (mod 12) and sample size (high bits); rotation, cover, the map by a
      # first whole decode, stream kind; rectangle count; four rectangles of four 16-bit words
      # (x, y, width, height, within the output, or anywhere with the top bit of x).
      rects=(17 0 9 0 33 0 21 0 0 0 0 0 255 0 255 0 200 1 100 0 7 0 5 0 3 128 250 0 1 0 1 0)
      seed "$out/jpeg_region" "$base.rgba" "$f" 0 0 3 "${rects[@]}"
      seed "$out/jpeg_region" "$base.565_turned_16" "$f" $((1 | 4 << 4)) 1 3 "${rects[@]}"
      seed "$out/jpeg_region" "$base.gray_cover_2" "$f" $((2 | 1 << 4)) $((4 | 2)) 2 "${rects[@]}"
      seed "$out/jpeg_region" "$base.argb_first_decode_8" "$f" $((3 | 3 << 4)) $((8 | 3)) 1 "${rects[@]}"
      seed "$out/jpeg_region" "$base.i420_64" "$f" $((6 | 6 << 4)) 0 3 "${rects[@]}"
      ;;&
    *.jpg | *.tif)
      # exif: stream kind and read size; which cursor entry, where the buffer readers start.
      seed "$out/exif" "$base.0" "$f" $((1 | 3 << 2)) $((i % 5))
      seed "$out/exif" "$base.1" "$f" 2 $((0x40 | (i + 1) % 5))
      seed "$out/exif" "$base.2" "$f" 3 $((0x80 | (i + 2) % 5))
      ;;&
    large_*.jpg)
      # jpeg_pdecode: format and sample size; thumbnail policy and rotation.
      seed "$out/jpeg_pdecode" "$base.rgba" "$f" 0 1
      seed "$out/jpeg_pdecode" "$base.565_eighth" "$f" 7 1
      seed "$out/jpeg_pdecode" "$base.bgra_policy" "$f" 2 0
      seed "$out/jpeg_pdecode" "$base.i420" "$f" 4 1
      ;;&
    thumb_turned_*.jpg)
      # jpeg_decode under policy 3 at the thumbnail's size (width byte 4) or half of it (5), one
      # side less by the height byte's low bits: formats 0, 3, 14, 17 and 9, fit modes, rotations.
      # The YUV layouts stretched (fit 0x700) fill the whole buffer, whose size the swap changes.
      seed "$out/jpeg_decode" "$base.565_p3" "$f" 0 0 3 4 0
      seed "$out/jpeg_decode" "$base.565_p3_fit" "$f" 0 $((1 << 2 | 1)) $((3 | 2 << 4)) 4 3
      seed "$out/jpeg_decode" "$base.422_p3" "$f" 3 $((4 << 2)) 3 4 1
      seed "$out/jpeg_decode" "$base.422_p3_cover" "$f" 3 $((3 << 2 | 2)) 3 4 1
      seed "$out/jpeg_decode" "$base.440_p3" "$f" 9 $((4 << 2 | 1)) $((3 | 1 << 4)) 4 2
      seed "$out/jpeg_decode" "$base.yuyv_p3" "$f" $((11 + 15)) $((4 << 2)) 3 4 1
      seed "$out/jpeg_decode" "$base.565rgb_p3_half" "$f" 8 $((3 << 2 | 2)) $((3 | 4)) 5 1
      ;;
  esac
done
# encoder: FuzzedDataProvider bytes, reproducible.
for s in 1 2 3 4 5 6 7 8; do
  head -c $((s * 300)) </dev/zero | tr '\0' "\\$(printf '%03o' $((s * 29)))" >"$out/encoder/fill_$s"
  seq $((s * 97)) | md5sum | head -c 32 >"$out/encoder/text_$s"
  { for k in $(seq 1 $((s * 40))); do printf '%08x' $((k * 2654435761 % 4294967296)); done; } | xxd -r -p \
    >"$out/encoder/mix_$s" 2>/dev/null || true
done
find "$out" -size 0 -delete
rm -rf "$gen"
for t in parse gif jpeg_header jpeg_decode jpeg_pdecode jpeg_region exif encoder; do echo "$t: $(ls "$out/$t" | wc -l) seeds"; done
