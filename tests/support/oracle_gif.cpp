/*
 * Reads, composes and writes GIFs through giflib as a reference for tests. readGif and writeGif
 * convert between giflib's structures and GifFile, with memory callbacks in place of files.
 * compositeGif plays the frames onto an RGBA canvas and returns what is shown after each. Much of
 * the writing path is about ownership: maps, rasters and extension blocks are allocated for giflib
 * and have to be released exactly once. gifsicleImageCount asks an outside tool for a second
 * opinion.
 */
#include "support/oracle_gif.h"

#include <gif_lib.h>

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "support/fixtures.h"

namespace dztest {
namespace {

// Read position in a borrowed buffer, which must outlive the giflib handle that points here.
struct MemoryReader {
  const std::vector<uint8_t>* bytes;
  size_t at;
};

int readMemory(GifFileType* gif, GifByteType* buffer, int count) {
  auto* reader = static_cast<MemoryReader*>(gif->UserData);
  size_t left = reader->bytes->size() - reader->at;
  // A short count at the end of the data is how giflib learns that the file is cut off.
  size_t n = static_cast<size_t>(count) < left ? static_cast<size_t>(count) : left;
  std::memcpy(buffer, reader->bytes->data() + reader->at, n);
  reader->at += n;
  return static_cast<int>(n);
}

int writeMemory(GifFileType* gif, const GifByteType* buffer, int count) {
  auto* out = static_cast<std::vector<uint8_t>*>(gif->UserData);
  out->insert(out->end(), buffer, buffer + count);
  return count;
}

void copyPalette(const ColorMapObject* map, std::vector<uint8_t>* out) {
  out->clear();
  // No map gives an empty palette, which compositeGif takes as a frame that uses the global one.
  if (!map) return;
  for (int i = 0; i < map->ColorCount; ++i) {
    out->push_back(map->Colors[i].Red);
    out->push_back(map->Colors[i].Green);
    out->push_back(map->Colors[i].Blue);
  }
}

ColorMapObject* makeMap(const std::vector<uint8_t>& palette) {
  if (palette.empty()) return nullptr;
  // giflib accepts only map sizes that are powers of two. A palette of 5 colours is 15 bytes, so
  // count goes 2, 4, 8 and the last three entries stay black.
  int count = 2;
  while (count * 3 < static_cast<int>(palette.size())) count *= 2;
  std::vector<GifColorType> colors(static_cast<size_t>(count), GifColorType{0, 0, 0});
  for (size_t i = 0; i + 2 < palette.size(); i += 3) colors[i / 3] = {palette[i], palette[i + 1], palette[i + 2]};
  // giflib copies the colours, so the local vector may go; the returned map belongs to the caller.
  return GifMakeMapObject(count, colors.data());
}

// What EGifSpew does, without its leaks in giflib 5.2: the screen and image descriptors keep
// copies of the colour maps that nothing frees, so they are freed here as soon as written.
bool spew(GifFileType* file) {
  // Kept because EGifPutScreenDesc replaces file->SColorMap with a copy.
  ColorMapObject* global = file->SColorMap;
  const int screen = EGifPutScreenDesc(file, file->SWidth, file->SHeight, file->SColorResolution,
                                       file->SBackGroundColor, global);
  // If the pointer is unchanged, no copy took its place and the file still owns the map, so
  // freeing it here would lead to a second free on close.
  if (file->SColorMap != global) GifFreeMapObject(global);
  if (screen != GIF_OK) return false;
  for (int i = 0; i < file->ImageCount; ++i) {
    const SavedImage& image = file->SavedImages[i];
    for (int j = 0; j < image.ExtensionBlockCount; ++j) {
      const ExtensionBlock& block = image.ExtensionBlocks[j];
      // A continuation block carries on the extension before it and gets no leader of its own.
      if (block.Function != CONTINUE_EXT_FUNC_CODE && EGifPutExtensionLeader(file, block.Function) != GIF_OK)
        return false;
      if (EGifPutExtensionBlock(file, block.ByteCount, block.Bytes) != GIF_OK) return false;
      // The trailer closes a run of blocks: an application block followed by its continuation is
      // written as one leader, two sub-blocks and one trailer.
      const bool last = j == image.ExtensionBlockCount - 1 || image.ExtensionBlocks[j + 1].Function != CONTINUE_EXT_FUNC_CODE;
      if (last && EGifPutExtensionTrailer(file) != GIF_OK) return false;
    }
    const GifImageDesc& d = image.ImageDesc;
    const int described = EGifPutImageDesc(file, d.Left, d.Top, d.Width, d.Height, d.Interlace, d.ColorMap);
    // Frees the descriptor's copy before the result is tested, so a failure does not leak it. The
    // null on the next line stops giflib from freeing it again.
    GifFreeMapObject(file->Image.ColorMap);
    file->Image.ColorMap = nullptr;
    if (described != GIF_OK) return false;
    auto row = [&](int y) { return EGifPutLine(file, image.RasterBits + static_cast<size_t>(y) * static_cast<size_t>(d.Width), d.Width) == GIF_OK; };
    if (d.Interlace) {
      // The rows go out pass by pass; the raster holds them in display order.
      static const int kStart[] = {0, 4, 2, 1}, kStep[] = {8, 8, 4, 2};
      // With 10 rows the order is 0, 8, then 4, then 2, 6, then 1, 3, 5, 7, 9.
      for (int pass = 0; pass < 4; ++pass)
        for (int y = kStart[pass]; y < d.Height; y += kStep[pass])
          if (!row(y)) return false;
    } else {
      for (int y = 0; y < d.Height; ++y)
        if (!row(y)) return false;
    }
  }
  return true;
}

}  // namespace

bool readGif(const std::vector<uint8_t>& bytes, GifFile* out, std::string* error) {
  MemoryReader reader{&bytes, 0};
  int code = 0;
  GifFileType* gif = DGifOpen(&reader, readMemory, &code);
  if (!gif) {
    if (error) *error = GifErrorString(code) ? GifErrorString(code) : "open failed";
    return false;
  }
  if (DGifSlurp(gif) != GIF_OK) {
    // The text is copied before the close, which frees gif and its error code. The output is not
    // touched on this path.
    if (error) *error = GifErrorString(gif->Error) ? GifErrorString(gif->Error) : "slurp failed";
    DGifCloseFile(gif, &code);
    return false;
  }
  *out = GifFile{};
  out->screenWidth = gif->SWidth;
  out->screenHeight = gif->SHeight;
  out->backgroundIndex = gif->SBackGroundColor;
  copyPalette(gif->SColorMap, &out->globalPalette);
  for (int i = 0; i < gif->ImageCount; ++i) {
    const SavedImage& image = gif->SavedImages[i];
    GifFrame frame;
    frame.left = image.ImageDesc.Left;
    frame.top = image.ImageDesc.Top;
    frame.width = image.ImageDesc.Width;
    frame.height = image.ImageDesc.Height;
    frame.interlaced = image.ImageDesc.Interlace;
    // DGifSlurp has already put interlaced rows into display order, so the copy is the same for
    // both kinds.
    frame.indices.assign(image.RasterBits, image.RasterBits + static_cast<size_t>(frame.width) * static_cast<size_t>(frame.height));
    copyPalette(image.ImageDesc.ColorMap, &frame.localPalette);
    GraphicsControlBlock gcb;
    // Fails when the frame has no graphic control extension; the frame then keeps its defaults.
    if (DGifSavedExtensionToGCB(gif, i, &gcb) == GIF_OK) {
      for (int e = 0; e < image.ExtensionBlockCount; ++e)
        if (image.ExtensionBlocks[e].Function == GRAPHICS_EXT_FUNC_CODE) frame.hasGraphicControl = true;
      frame.delay = gcb.DelayTime;
      frame.disposal = gcb.DisposalMode;
      frame.transparentIndex = gcb.TransparentColor;
    }
    // Stops one short because the loop count sits in the block after the application name. Bytes
    // 1, 44, 1 mean 44 + 256 = 300 loops.
    for (int e = 0; e + 1 < image.ExtensionBlockCount; ++e) {
      const ExtensionBlock& block = image.ExtensionBlocks[e];
      if (block.Function == APPLICATION_EXT_FUNC_CODE && block.ByteCount == 11 &&
          std::memcmp(block.Bytes, "NETSCAPE2.0", 11) == 0) {
        const ExtensionBlock& sub = image.ExtensionBlocks[e + 1];
        if (sub.ByteCount >= 3) out->loopCount = sub.Bytes[1] | (sub.Bytes[2] << 8);
      }
    }
    out->frames.push_back(std::move(frame));
  }
  DGifCloseFile(gif, &code);
  return true;
}

bool readGifFile(const std::string& path, GifFile* out, std::string* error) {
  return readGif(readFile(path), out, error);
}

std::vector<std::vector<uint8_t>> compositeGif(const GifFile& gif) {
  const size_t w = static_cast<size_t>(gif.screenWidth), h = static_cast<size_t>(gif.screenHeight);
  // Starts fully transparent.
  std::vector<uint8_t> canvas(w * h * 4, 0);
  std::vector<std::vector<uint8_t>> result;
  for (const GifFrame& frame : gif.frames) {
    const std::vector<uint8_t>& palette = frame.localPalette.empty() ? gif.globalPalette : frame.localPalette;
    // Taken before the frame is drawn, for a disposal that restores the previous picture.
    std::vector<uint8_t> before = canvas;
    for (int y = 0; y < frame.height; ++y)
      for (int x = 0; x < frame.width; ++x) {
        // A negative position wraps to a huge unsigned value, so the one comparison below rejects
        // pixels off any side.
        const size_t cx = static_cast<size_t>(frame.left + x), cy = static_cast<size_t>(frame.top + y);
        if (cx >= w || cy >= h) continue;
        const int index = frame.indices[static_cast<size_t>(y) * static_cast<size_t>(frame.width) + static_cast<size_t>(x)];
        // Leaves what earlier frames drew. A negative transparentIndex matches no pixel.
        if (index == frame.transparentIndex) continue;
        uint8_t* p = &canvas[(cy * w + cx) * 4];
        const size_t at = static_cast<size_t>(index) * 3;
        // An index beyond the palette is drawn as opaque black.
        p[0] = at + 2 < palette.size() ? palette[at] : 0;
        p[1] = at + 2 < palette.size() ? palette[at + 1] : 0;
        p[2] = at + 2 < palette.size() ? palette[at + 2] : 0;
        p[3] = 255;
      }
    // Stored before the disposal, which affects only what the next frame is drawn on.
    result.push_back(canvas);
    if (frame.disposal == DISPOSE_BACKGROUND) {
      for (int y = 0; y < frame.height; ++y)
        for (int x = 0; x < frame.width; ++x) {
          const size_t cx = static_cast<size_t>(frame.left + x), cy = static_cast<size_t>(frame.top + y);
          // Background disposal clears the frame's area to transparent, not to the colour of
          // backgroundIndex.
          if (cx < w && cy < h) std::memset(&canvas[(cy * w + cx) * 4], 0, 4);
        }
    } else if (frame.disposal == DISPOSE_PREVIOUS) {
      canvas = before;
    }
  }
  return result;
}

std::vector<uint8_t> writeGif(const GifFile& gif) {
  std::vector<uint8_t> out;
  int code = 0;
  GifFileType* file = EGifOpen(&out, writeMemory, &code);
  if (!file) return {};
  file->SWidth = gif.screenWidth;
  file->SHeight = gif.screenHeight;
  file->SColorResolution = 8;
  file->SBackGroundColor = gif.backgroundIndex;
  file->SColorMap = makeMap(gif.globalPalette);
  for (const GifFrame& frame : gif.frames) {
    // Appends an empty image. The pointer holds only until the next append, which may move the
    // array.
    SavedImage* image = GifMakeSavedImage(file, nullptr);
    image->ImageDesc.Left = frame.left;
    image->ImageDesc.Top = frame.top;
    image->ImageDesc.Width = frame.width;
    image->ImageDesc.Height = frame.height;
    image->ImageDesc.Interlace = frame.interlaced;
    image->ImageDesc.ColorMap = makeMap(frame.localPalette);
    // From malloc because it is released with free below; at least one byte, so an empty frame
    // still gets a block.
    image->RasterBits = static_cast<GifByteType*>(malloc(frame.indices.size() ? frame.indices.size() : 1));
    std::memcpy(image->RasterBits, frame.indices.data(), frame.indices.size());
    // A frame with none of these set is written without a graphic control extension.
    if (frame.hasGraphicControl || frame.delay || frame.disposal || frame.transparentIndex >= 0) {
      GraphicsControlBlock gcb{frame.disposal, false, frame.delay, frame.transparentIndex};
      EGifGCBToSavedExtension(&gcb, file, file->ImageCount - 1);
    }
  }
  // A negative loopCount writes no loop extension. It is attached to the first image, so it needs
  // at least one frame.
  if (gif.loopCount >= 0 && file->ImageCount > 0) {
    // Sub-block id 1, then the count with its low byte first: 300 becomes 1, 44, 1.
    const unsigned char loop[3] = {1, static_cast<unsigned char>(gif.loopCount & 0xFF),
                                   static_cast<unsigned char>(gif.loopCount >> 8)};
    SavedImage* first = &file->SavedImages[0];
    GifAddExtensionBlock(&first->ExtensionBlockCount, &first->ExtensionBlocks, APPLICATION_EXT_FUNC_CODE, 11,
                         reinterpret_cast<unsigned char*>(const_cast<char*>("NETSCAPE2.0")));
    GifAddExtensionBlock(&first->ExtensionBlockCount, &first->ExtensionBlocks, CONTINUE_EXT_FUNC_CODE, 3,
                         const_cast<unsigned char*>(loop));
  }
  SavedImage* images = file->SavedImages;
  const int imageCount = file->ImageCount;
  const bool written = spew(file);
  // Runs whether or not spew succeeded, since the images are still owned here.
  for (int i = 0; i < imageCount; ++i) {
    GifFreeMapObject(images[i].ImageDesc.ColorMap);
    free(images[i].RasterBits);
    GifFreeExtensions(&images[i].ExtensionBlockCount, &images[i].ExtensionBlocks);
  }
  free(images);
  // Cleared so that the file does not keep pointing at freed images when it is closed.
  file->SavedImages = nullptr;
  file->ImageCount = 0;
  // Closing writes the GIF trailer byte through writeMemory, so out is complete only after this
  // call.
  EGifCloseFile(file, &code);
  if (!written) return {};
  return out;
}

int gifsicleImageCount(const std::vector<uint8_t>& bytes) {
  if (!haveTool("gifsicle")) return -1;
  const std::string path = tempPath("gifsicle_count.gif");
  writeFile(path, bytes);
  std::string out;
  // The listing starts "* <path> <n> image(s)"; warnings about damaged data go to stderr.
  runCommand("gifsicle --info '" + path + "' 2>/dev/null", &out);
  const size_t at = out.find(path);
  if (at == std::string::npos) return -1;
  const char* p = out.c_str() + at + path.size();
  char* end = nullptr;
  // strtol skips the space after the path. For " 3 images" it gives 3 and stops at " images",
  // where the prefix test accepts both singular and plural; end equal to p means there was no
  // number.
  const long n = std::strtol(p, &end, 10);
  return end != p && std::strncmp(end, " image", 6) == 0 ? static_cast<int>(n) : -1;
}

double psnr(const uint8_t* a, const uint8_t* b, size_t count) {
  double sum = 0;
  for (size_t i = 0; i < count; ++i) {
    const double d = static_cast<double>(a[i]) - static_cast<double>(b[i]);
    sum += d * d;
  }
  // Equal buffers get a finite 99, and so does a count of 0.
  if (sum == 0) return 99.0;
  return 10.0 * std::log10(255.0 * 255.0 * static_cast<double>(count) / sum);
}

}  // namespace dztest
