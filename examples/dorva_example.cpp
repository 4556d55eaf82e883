// Encodes two animated GIFs through the library's exported interface:
//   1. frames drawn here (a colour wheel turning behind a bouncing ball), frame by frame into a file;
//   2. a pan across an image, one thread per frame, through the memory sink into a file.
// The image is a binary PPM (P6) or PAM (P7, RGB or RGB_ALPHA), or raw RGBA given with its size;
// without one (or for a format this example does not read yet) a generated picture is panned.
//
//   dorva_example [image.ppm | image.pam | image.rgba WIDTHxHEIGHT] [-o output-folder]
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "dorva_agif_encoder.h"

namespace {

struct Image {
  int width = 0, height = 0;
  std::vector<uint8_t> rgba;  // R, G, B, A per pixel
};

// Reads one whitespace-separated header token of a PPM or PAM, skipping comments.
bool token(std::FILE* f, std::string* out) {
  out->clear();
  int c = std::fgetc(f);
  for (;;) {
    while (c == ' ' || c == '\t' || c == '\r' || c == '\n') c = std::fgetc(f);
    if (c != '#') break;
    while (c != '\n' && c != EOF) c = std::fgetc(f);
  }
  while (c != EOF && c != ' ' && c != '\t' && c != '\r' && c != '\n') {
    out->push_back(static_cast<char>(c));
    c = std::fgetc(f);
  }
  return !out->empty();
}

bool readSamples(std::FILE* f, Image* image, int channels) {
  const size_t pixels = size_t(image->width) * size_t(image->height);
  std::vector<uint8_t> samples(pixels * size_t(channels));
  if (std::fread(samples.data(), 1, samples.size(), f) != samples.size()) return false;
  image->rgba.resize(pixels * 4);
  for (size_t i = 0; i < pixels; ++i) {
    std::memcpy(&image->rgba[4 * i], &samples[size_t(channels) * i], 3);
    image->rgba[4 * i + 3] = channels == 4 ? samples[4 * i + 3] : 255;
  }
  return true;
}

bool validSize(int width, int height) { return width > 0 && height > 0 && width <= 16384 && height <= 16384; }

// P6 with maxval 255, or P7 with DEPTH 3 or 4 and MAXVAL 255.
bool readNetpbm(const char* path, Image* image) {
  std::FILE* f = std::fopen(path, "rb");
  if (!f) return false;
  std::string magic, key, value;
  bool ok = token(f, &magic);
  int channels = 3, maxval = 0;
  if (ok && magic == "P6") {
    std::string w, h, m;
    ok = token(f, &w) && token(f, &h) && token(f, &m);
    if (ok) {
      image->width = std::atoi(w.c_str());
      image->height = std::atoi(h.c_str());
      maxval = std::atoi(m.c_str());
    }
  } else if (ok && magic == "P7") {
    while ((ok = token(f, &key)) && key != "ENDHDR") {
      if (key == "TUPLTYPE") {
        ok = token(f, &value);
        continue;
      }
      if (!(ok = token(f, &value))) break;
      if (key == "WIDTH") image->width = std::atoi(value.c_str());
      if (key == "HEIGHT") image->height = std::atoi(value.c_str());
      if (key == "DEPTH") channels = std::atoi(value.c_str());
      if (key == "MAXVAL") maxval = std::atoi(value.c_str());
    }
  } else {
    ok = false;
  }
  ok = ok && maxval == 255 && (channels == 3 || channels == 4) && validSize(image->width, image->height) &&
       readSamples(f, image, channels);
  std::fclose(f);
  return ok;
}

bool readRawRgba(const char* path, const char* size, Image* image) {
  if (std::sscanf(size, "%dx%d", &image->width, &image->height) != 2 || !validSize(image->width, image->height))
    return false;
  std::FILE* f = std::fopen(path, "rb");
  if (!f) return false;
  const bool ok = readSamples(f, image, 4);
  std::fclose(f);
  return ok;
}

// Hills of colour with some fine detail, so the pan has something to show.
Image generatedPicture(int width, int height) {
  Image image;
  image.width = width;
  image.height = height;
  image.rgba.resize(size_t(width) * size_t(height) * 4);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      uint8_t* p = &image.rgba[(size_t(y) * size_t(width) + size_t(x)) * 4];
      const double u = double(x) / width, v = double(y) / height;
      p[0] = uint8_t(127.5 + 127.5 * std::sin(6.0 * u + 2.0 * std::cos(4.0 * v)));
      p[1] = uint8_t(127.5 + 127.5 * std::sin(5.0 * v + 3.0 * u * u));
      p[2] = uint8_t(((x / 16 + y / 16) % 2) ? 200 : 60);
      p[3] = 255;
    }
  return image;
}

// Frame `n` of the drawn animation: a colour wheel turning behind a bouncing ball.
void drawFrame(int n, int frames, int width, int height, std::vector<uint8_t>* rgba) {
  const double pi = 3.14159265358979, turn = 2.0 * pi * n / frames;
  const double ballX = width * (0.2 + 0.6 * n / frames), ballY = height * (0.75 - 0.5 * std::fabs(std::sin(turn)));
  const double radius = height / 8.0;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      uint8_t* p = &(*rgba)[(size_t(y) * size_t(width) + size_t(x)) * 4];
      const double dx = x - width / 2.0, dy = y - height / 2.0, angle = std::atan2(dy, dx) + turn;
      const double ring = std::min(1.0, std::hypot(dx, dy) / (height / 2.0));
      p[0] = uint8_t(255 * ring * (0.5 + 0.5 * std::cos(angle)));
      p[1] = uint8_t(255 * ring * (0.5 + 0.5 * std::cos(angle - 2.0 * pi / 3.0)));
      p[2] = uint8_t(255 * ring * (0.5 + 0.5 * std::cos(angle + 2.0 * pi / 3.0)));
      p[3] = 255;
      if (std::hypot(x - ballX, y - ballY) < radius) p[0] = p[1] = p[2] = 250;
    }
}

// Basic mode, Wu quantizer, straight into a file.
bool encodeDrawn(const std::string& path) {
  constexpr int kWidth = 320, kHeight = 240, kFrames = 36;
  DorvaAGIFEncoderHandle* h = static_cast<DorvaAGIFEncoderHandle*>(std::calloc(1, sizeof(DorvaAGIFEncoderHandle)));
  if (!h) return false;
  initDorvaHandle(h);
  setSize(h, kWidth, kHeight);
  setDelay(h, 60);
  setRepeat(h, 0);
  bool ok = start(h, path.c_str()) == 1;
  std::vector<uint8_t> frame(size_t(kWidth) * kHeight * 4);
  for (int n = 0; ok && n < kFrames; ++n) {
    drawFrame(n, kFrames, kWidth, kHeight, &frame);
    ok = addFrameB(h, frame.data(), DORVA_FORMAT_RGBA_8888, kWidth, kHeight) == 1;
  }
  ok = finishAGIFEncoder(h, 1) == 1 && ok;
  std::free(h);
  return ok;
}

// A window moving across the image, one thread per frame, collected in memory and written out.
bool encodePan(const Image& image, const std::string& path) {
  constexpr int kFrames = 24;
  const int width = std::min(image.width, std::max(1, image.width * 3 / 4));
  const int height = std::min(image.height, std::max(1, image.height * 3 / 4));
  DorvaAGIFEncoderHandle* h = static_cast<DorvaAGIFEncoderHandle*>(std::calloc(1, sizeof(DorvaAGIFEncoderHandle)));
  if (!h) return false;
  initDorvaHandle(h);
  setSize(h, width, height);
  setFrameRate(h, 12.5f);
  setRepeat(h, 0);
  setDither(h, 1);
  setMaxTask(h, 4);
  bool ok = setWriteFunc(h, 0, 0, 0, nullptr) == 1 && start(h, path.c_str()) == 1;
  std::vector<uint8_t> frame(size_t(width) * size_t(height) * 4);
  for (int n = 0; ok && n < kFrames; ++n) {
    // There and back again, so the loop has no jump.
    const double t = n < kFrames / 2 ? 2.0 * n / kFrames : 2.0 - 2.0 * n / kFrames;
    const int left = int(t * (image.width - width)), top = int(t * (image.height - height));
    for (int y = 0; y < height; ++y)
      std::memcpy(&frame[size_t(y) * size_t(width) * 4],
                  &image.rgba[((size_t(top) + size_t(y)) * size_t(image.width) + size_t(left)) * 4], size_t(width) * 4);
    ok = addFrameMP(h, frame.data(), DORVA_FORMAT_RGBA_8888, width, height) == 1;
  }
  ok = finishAGIFEncoder(h, 1) == 1 && ok;
  std::free(h);
  return ok;
}

long sizeOf(const std::string& path) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return -1;
  std::fseek(f, 0, SEEK_END);
  const long size = std::ftell(f);
  std::fclose(f);
  return size;
}

bool endsWith(const std::string& s, const char* suffix) {
  const size_t n = std::strlen(suffix);
  return s.size() >= n && s.compare(s.size() - n, n, suffix) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::string folder, input, rawSize;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "-o") == 0 && i + 1 < argc) {
      folder = argv[++i];
    } else if (input.empty()) {
      input = argv[i];
    } else {
      rawSize = argv[i];
    }
  }
  if (folder.empty()) {
    // Beside the program, so that a run leaves nothing in the source tree.
    const std::string self = argv[0];
    const size_t slash = self.find_last_of('/');
    folder = slash == std::string::npos ? "." : self.substr(0, slash);
  }
  std::printf("dorva animated GIF encoder, version %d\n", getDagifVersion());

  const std::string drawn = folder + "/dorva_example_drawn.gif";
  if (!encodeDrawn(drawn)) {
    std::fprintf(stderr, "could not write %s\n", drawn.c_str());
    return 1;
  }
  std::printf("wrote %s (%ld bytes): 36 drawn frames, 320 x 240, basic mode, Wu quantizer\n", drawn.c_str(),
              sizeOf(drawn));

  Image image;
  std::string source = "a generated picture";
  if (!input.empty()) {
    const bool read = rawSize.empty() ? readNetpbm(input.c_str(), &image) : readRawRgba(input.c_str(), rawSize.c_str(), &image);
    if (read) {
      source = input;
    } else if (endsWith(input, ".jpg") || endsWith(input, ".jpeg") || endsWith(input, ".JPG")) {
      std::fprintf(stderr, "%s: JPEG input is not read by this example yet; panning a generated picture\n",
                   input.c_str());
    } else {
      std::fprintf(stderr, "%s: not a binary PPM or PAM (or raw RGBA with WIDTHxHEIGHT)\n", input.c_str());
      return 1;
    }
  }
  if (image.rgba.empty()) image = generatedPicture(640, 480);
  const std::string pan = folder + "/dorva_example_pan.gif";
  if (!encodePan(image, pan)) {
    std::fprintf(stderr, "could not write %s\n", pan.c_str());
    return 1;
  }
  std::printf("wrote %s (%ld bytes): 24 frames panning across %s, one thread per frame, dithered, via memory\n",
              pan.c_str(), sizeOf(pan), source.c_str());
  return 0;
}
