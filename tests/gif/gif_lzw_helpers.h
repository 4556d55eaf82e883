// A small GIF LZW encoder with knobs for the code streams that decoders get wrong, and a
// builder of one-image files around its output.
#pragma once

#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <vector>

namespace giftest {

struct LzwOptions {
  int minCodeSize = 8;
  int leadingClears = 1;     // clear codes before the first literal
  int clearEvery = 0;        // emit a clear (twice when doubleClears) after this many codes; 0 never
  bool doubleClears = false;
  bool clearWhenFull = true; // false: keep coding against the full table (deferred clear)
  bool endCode = true;
};

class LzwEncoder {
 public:
  explicit LzwEncoder(const LzwOptions& o) : o_(o), clear_(1u << o.minCodeSize), end_(clear_ + 1) { reset(); }

  std::vector<uint8_t> encode(const std::vector<uint8_t>& symbols) {
    for (int i = 0; i < o_.leadingClears; ++i) emit(clear_);
    if (!symbols.empty()) {
      uint32_t prefix = symbols[0];
      for (size_t i = 1; i < symbols.size(); ++i) {
        const uint32_t key = prefix << 8 | symbols[i];
        const auto found = dictionary_.find(key);
        if (found != dictionary_.end()) {
          prefix = found->second;
          continue;
        }
        emit(prefix);
        if (next_ < 4096) {
          dictionary_[key] = next_++;
        } else if (o_.clearWhenFull) {
          emit(clear_);
          reset();
        }
        if (o_.clearEvery && ++sinceClear_ >= o_.clearEvery) {
          emit(clear_);
          if (o_.doubleClears) emit(clear_);
          reset();
        }
        prefix = symbols[i];
      }
      emit(prefix);
    }
    if (o_.endCode) emit(end_);
    if (count_) out_.push_back(static_cast<uint8_t>(bits_));
    return out_;
  }

 private:
  void reset() {
    dictionary_.clear();
    next_ = clear_ + 2;
    sinceClear_ = 0;
  }

  // Writes a code at the width the decoder will read it with, and follows the decoder's table.
  void emit(uint32_t code) {
    bits_ |= static_cast<uint64_t>(code) << count_;
    count_ += width_;
    while (count_ >= 8) {
      out_.push_back(static_cast<uint8_t>(bits_));
      bits_ >>= 8;
      count_ -= 8;
    }
    if (code == clear_) {
      width_ = o_.minCodeSize + 1;
      decoderNext_ = clear_ + 2;
      decoderFirst_ = true;
      return;
    }
    if (code == end_) return;
    if (decoderFirst_)
      decoderFirst_ = false;
    else if (decoderNext_ < 4096)
      ++decoderNext_;
    if (decoderNext_ >= (1u << width_) && width_ < 12) ++width_;
  }

  LzwOptions o_;
  uint32_t clear_, end_;
  std::unordered_map<uint32_t, uint32_t> dictionary_;
  uint32_t next_ = 0;
  int sinceClear_ = 0;
  int width_ = o_.minCodeSize + 1;
  uint32_t decoderNext_ = 0;
  bool decoderFirst_ = true;
  uint64_t bits_ = 0;
  int count_ = 0;
  std::vector<uint8_t> out_;
};

// A 256-colour one-image GIF around a code stream cut into sub-blocks of blockSize bytes.
inline std::vector<uint8_t> lzwGif(int width, int height, int minCodeSize, const std::vector<uint8_t>& codes,
                                   const std::vector<uint8_t>& palette, size_t blockSize = 255,
                                   bool interlaced = false) {
  std::vector<uint8_t> f = {'G', 'I', 'F', '8', '9', 'a'};
  auto le16 = [&](int v) {
    f.push_back(static_cast<uint8_t>(v));
    f.push_back(static_cast<uint8_t>(v >> 8));
  };
  le16(width);
  le16(height);
  f.push_back(0xF7), f.push_back(0), f.push_back(0);
  f.insert(f.end(), palette.begin(), palette.end());
  f.resize(13 + 768, 0);
  f.push_back(0x2C);
  le16(0), le16(0), le16(width), le16(height);
  f.push_back(interlaced ? 0x40 : 0);
  f.push_back(static_cast<uint8_t>(minCodeSize));
  for (size_t at = 0; at < codes.size(); at += blockSize) {
    const size_t n = codes.size() - at < blockSize ? codes.size() - at : blockSize;
    f.push_back(static_cast<uint8_t>(n));
    f.insert(f.end(), codes.begin() + static_cast<ptrdiff_t>(at), codes.begin() + static_cast<ptrdiff_t>(at + n));
  }
  f.push_back(0);
  f.push_back(0x3B);
  return f;
}

}  // namespace giftest
