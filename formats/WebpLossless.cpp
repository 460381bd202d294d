// SPDX-License-Identifier: GPL-3.0-or-later
#include "formats/WebpLossless.h"
#include <algorithm>
#include <array>
#include <bitset>
#include <memory>
#include <vector>

namespace quintaro {

namespace {

// Bits are taken from the lowest of each byte up, and a read past the end gives zeros and
// marks the stream as ended.
class TBitReader {
public:
  TBitReader(const std::uint8_t* data, std::size_t size) : FData(data), FSize(size) {}
  std::uint32_t Read(int bits) {
    std::uint32_t value = 0;
    for (int i = 0; i < bits; ++i)
      value |= static_cast<std::uint32_t>(Bit()) << i;
    return value;
  }
  int Bit() {
    const std::uint64_t byte = FPosition >> 3;
    if (byte >= FSize) {
      FEnded = true;
      return 0;
    }
    const int bit = (FData[byte] >> (FPosition & 7)) & 1;
    ++FPosition;
    return bit;
  }
  bool Ended() const { return FEnded; }
  std::uint64_t Position() const { return FPosition; }

private:
  const std::uint8_t* FData;
  std::size_t FSize;
  std::uint64_t FPosition = 0;
  bool FEnded = false;
};

constexpr int MaxCodeLength = 15;

// A canonical prefix code, read a bit at a time. A code of one symbol takes no bits.
class TPrefixCode {
public:
  // False for a code the decoder refuses: no symbol, or lengths that leave codes over or unused.
  bool Build(const int* lengths, int alphabetSize) {
    FCount.fill(0);
    FSymbols.clear();
    int used = 0, last = 0;
    for (int s = 0; s < alphabetSize; ++s)
      if (lengths[s] > 0) {
        ++FCount[static_cast<std::size_t>(lengths[s])];
        ++used;
        last = s;
      }
    if (used == 0)
      return false;
    if (used == 1) {
      FSingle = last;
      return true;
    }
    FSingle = -1;
    int left = 1;
    for (int length = 1; length <= MaxCodeLength; ++length) {
      left = 2 * left - FCount[static_cast<std::size_t>(length)];
      if (left < 0)
        return false;
    }
    if (left != 0)
      return false;
    for (int length = 1; length <= MaxCodeLength; ++length)
      for (int s = 0; s < alphabetSize; ++s)
        if (lengths[s] == length)
          FSymbols.push_back(static_cast<std::uint16_t>(s));
    return true;
  }
  int Read(TBitReader& bits) const {
    if (FSingle >= 0)
      return FSingle;
    int code = 0, first = 0, index = 0;
    for (int length = 1; length <= MaxCodeLength; ++length) {
      code |= bits.Bit();
      const int count = FCount[static_cast<std::size_t>(length)];
      if (code - first < count)
        return FSymbols[static_cast<std::size_t>(index + code - first)];
      index += count;
      first = (first + count) << 1;
      code <<= 1;
    }
    return -1; // cannot happen for a complete code
  }

private:
  std::array<int, MaxCodeLength + 1> FCount{};
  std::vector<std::uint16_t> FSymbols;
  int FSingle = -1;
};

constexpr int Green = 0, Red = 1, Blue = 2, Alpha = 3, Distance = 4;
constexpr int LiteralCodes = 256, LengthCodes = 24, DistanceCodes = 40;
constexpr int MaxCacheBits = 11;
// The longest side a lossless stream (or the VP8 frame an alpha plane belongs to) can have.
constexpr int MaxSide = 16384;

// A stream that cannot be read as the decoder reads it.
struct TBadStream {};

int AlphabetSize(int code, int cacheBits) {
  if (code == Green)
    return LiteralCodes + LengthCodes + (cacheBits > 0 ? 1 << cacheBits : 0);
  return code == Distance ? DistanceCodes : LiteralCodes;
}

void ReadCode(TBitReader& bits, int alphabetSize, TPrefixCode& code) {
  // Symbols of a simple code may lie beyond the alphabet (and are then not part of the code).
  std::vector<int> lengths(static_cast<std::size_t>(std::max(alphabetSize, 256)), 0);
  if (bits.Read(1)) {
    const int symbols = static_cast<int>(bits.Read(1)) + 1;
    const int firstBits = bits.Read(1) ? 8 : 1;
    lengths[bits.Read(firstBits)] = 1;
    if (symbols == 2)
      lengths[bits.Read(8)] = 1;
  } else {
    static constexpr int Order[19] = {17, 18, 0, 1,  2,  3,  4,  5,  16, 6,
                                      7,  8,  9, 10, 11, 12, 13, 14, 15};
    int lengthLengths[19] = {};
    const int count = static_cast<int>(bits.Read(4)) + 4;
    for (int i = 0; i < count; ++i)
      lengthLengths[Order[i]] = static_cast<int>(bits.Read(3));
    TPrefixCode lengthCode;
    if (!lengthCode.Build(lengthLengths, 19))
      throw TBadStream{};
    int maxSymbol = alphabetSize;
    if (bits.Read(1)) {
      const int lengthBits = 2 + 2 * static_cast<int>(bits.Read(3));
      maxSymbol = 2 + static_cast<int>(bits.Read(lengthBits));
      if (maxSymbol > alphabetSize)
        throw TBadStream{};
    }
    int previous = 8;
    for (int symbol = 0; symbol < alphabetSize;) {
      if (maxSymbol-- == 0)
        break;
      const int length = lengthCode.Read(bits);
      if (length < 16) {
        lengths[static_cast<std::size_t>(symbol++)] = length;
        if (length != 0)
          previous = length;
        continue;
      }
      static constexpr int ExtraBits[3] = {2, 3, 7}, Offsets[3] = {3, 3, 11};
      const int repeat = static_cast<int>(bits.Read(ExtraBits[length - 16])) + Offsets[length - 16];
      if (symbol + repeat > alphabetSize)
        throw TBadStream{};
      std::fill_n(lengths.begin() + symbol, repeat, length == 16 ? previous : 0);
      symbol += repeat;
    }
  }
  if (bits.Ended() || !code.Build(lengths.data(), alphabetSize))
    throw TBadStream{};
}

// A length or distance from its prefix symbol and extra bits.
std::uint32_t PrefixValue(TBitReader& bits, int symbol) {
  if (symbol < 4)
    return static_cast<std::uint32_t>(symbol) + 1;
  const int extra = (symbol - 2) >> 1;
  const std::uint32_t offset = static_cast<std::uint32_t>(2 + (symbol & 1)) << extra;
  return offset + bits.Read(extra) + 1;
}

int SubSample(int size, int bits) {
  return (size + (1 << bits) - 1) >> bits;
}

// What an entropy image names: the largest group and the groups used.
struct TGroupsNamed {
  std::uint32_t Largest = 0;
  std::unique_ptr<std::bitset<65536>> Used = std::make_unique<std::bitset<65536>>();
};

// Reads a picture of Width x Height stored without transforms and with one group of codes (the
// transforms' pictures and the entropy image). Only the entropy image's groups are kept: a copy
// repeats pixels already read, and a colour cache gives one of them or, when still empty, 0.
void ReadSubPicture(TBitReader& bits, int width, int height, TGroupsNamed* groups) {
  int cacheBits = 0;
  if (bits.Read(1)) {
    cacheBits = static_cast<int>(bits.Read(4));
    if (cacheBits < 1 || cacheBits > MaxCacheBits)
      throw TBadStream{};
  }
  TPrefixCode codes[5];
  for (int c = 0; c < 5; ++c)
    ReadCode(bits, AlphabetSize(c, cacheBits), codes[c]);
  const std::uint64_t total = static_cast<std::uint64_t>(width) * static_cast<unsigned>(height);
  const int cacheLimit = LiteralCodes + LengthCodes + (cacheBits > 0 ? 1 << cacheBits : 0);
  for (std::uint64_t at = 0; at < total;) {
    const std::uint64_t before = bits.Position();
    std::uint64_t step = 1;
    const int green = codes[Green].Read(bits);
    if (green < LiteralCodes) {
      const int red = codes[Red].Read(bits);
      codes[Blue].Read(bits);
      codes[Alpha].Read(bits);
      if (groups) {
        const std::uint32_t group = static_cast<std::uint32_t>(red << 8 | green);
        groups->Largest = std::max(groups->Largest, group);
        groups->Used->set(group);
      }
      ++at;
    } else if (green < LiteralCodes + LengthCodes) {
      const std::uint32_t length = PrefixValue(bits, green - LiteralCodes);
      const int distance = codes[Distance].Read(bits);
      if (distance < 0 || distance >= DistanceCodes)
        throw TBadStream{};
      PrefixValue(bits, distance);
      if (at == 0 || total - at < length)
        throw TBadStream{};
      step = length;
      at += length;
    } else if (green < cacheLimit) {
      if (groups)
        groups->Used->set(0);
      ++at;
    } else {
      throw TBadStream{};
    }
    if (bits.Ended())
      throw TBadStream{};
    // A step that read no bits is every step to the end of the picture: the codes of one symbol
    // give it again and again. The picture is done at once, so that the time a header takes is
    // bound by its bytes, not by the sides it claims.
    if (bits.Position() == before) {
      if ((total - at) % step != 0)
        throw TBadStream{}; // the last copy would run past the end
      at = total;
    }
  }
}

// Huffman table entries the decoder sets aside for each group, by the colour cache's bits.
constexpr std::uint32_t TableEntries[MaxCacheBits + 1] = {
    2300 + 654, 2300 + 656, 2300 + 658, 2300 + 662,  2300 + 670,  2300 + 686,
    2300 + 718, 2300 + 782, 2300 + 912, 2300 + 1168, 2300 + 1680, 2300 + 2704};
constexpr std::uint64_t TableEntryBytes = 4;
// A group's own record: five table pointers, four flags and a packed table of 64 entries.
constexpr std::uint64_t GroupRecordBytes = 5 * 8 + 4 * 4 + 64 * 8;
// Rows of decoded pixels the decoder keeps before handing them over.
constexpr std::uint64_t CachedRows = 16;

} // namespace

bool ReadLosslessHeader(const std::uint8_t* data, std::size_t size, int width, int height,
                        bool withSignature, TLosslessHeader& header) {
  if (width <= 0 || height <= 0 || width > MaxSide || height > MaxSide)
    return false;
  try {
    TBitReader bits(data, size);
    if (withSignature) {
      if (bits.Read(8) != 0x2F)
        return false;
      const int storedWidth = static_cast<int>(bits.Read(14)) + 1;
      const int storedHeight = static_cast<int>(bits.Read(14)) + 1;
      bits.Read(1);
      if (bits.Read(3) != 0 || storedWidth != width || storedHeight != height)
        return false;
    }
    header = {};
    int codedWidth = width;
    unsigned seen = 0;
    while (bits.Read(1)) {
      const unsigned type = bits.Read(2);
      if (seen & (1u << type))
        return false;
      seen |= 1u << type;
      if (type == 0 || type == 1) { // predictor, cross colour
        const int sampling = static_cast<int>(bits.Read(3)) + 2;
        const int w = SubSample(codedWidth, sampling), h = SubSample(height, sampling);
        ReadSubPicture(bits, w, h, nullptr);
        header.TransformBytes += 4 * static_cast<std::uint64_t>(w) * static_cast<unsigned>(h);
      } else if (type == 3) { // colour indexing
        const int colours = static_cast<int>(bits.Read(8)) + 1;
        const int packing = colours > 16 ? 0 : colours > 4 ? 1 : colours > 2 ? 2 : 3;
        codedWidth = SubSample(codedWidth, packing);
        ReadSubPicture(bits, colours, 1, nullptr);
        header.TransformBytes += 4 * 256;
      }
    }
    if (bits.Read(1)) {
      header.CacheBits = static_cast<int>(bits.Read(4));
      if (header.CacheBits < 1 || header.CacheBits > MaxCacheBits)
        return false;
    }
    header.CodedWidth = codedWidth;
    if (bits.Read(1)) {
      const int sampling = static_cast<int>(bits.Read(3)) + 2;
      const int w = SubSample(codedWidth, sampling), h = SubSample(height, sampling);
      TGroupsNamed named;
      ReadSubPicture(bits, w, h, &named);
      header.EntropyPixels = static_cast<std::uint64_t>(w) * static_cast<unsigned>(h);
      header.GroupsNamed = std::uint64_t{named.Largest} + 1;
      // Up to a thousand groups (and no more than the picture's pixels) the decoder makes
      // tables for every number up to the largest; beyond, only for those used.
      const bool everyNumber = header.GroupsNamed <= 1000 &&
                               header.GroupsNamed <= static_cast<std::uint64_t>(codedWidth) *
                                                         static_cast<unsigned>(height);
      header.Groups = everyNumber ? header.GroupsNamed : named.Used->count();
    }
    return !bits.Ended();
  } catch (const TBadStream&) {
    return false;
  }
}

std::uint64_t LosslessDecoderBytes(const TLosslessHeader& header, int height, int outputWidth) {
  const std::uint64_t rows = static_cast<unsigned>(height);
  const std::uint64_t pixels = static_cast<unsigned>(header.CodedWidth) * rows +
                               static_cast<unsigned>(outputWidth) * (CachedRows + 1);
  const std::uint64_t groups =
      header.Groups * (TableEntries[header.CacheBits] * TableEntryBytes + GroupRecordBytes);
  const std::uint64_t mapping = header.Groups != header.GroupsNamed ? header.GroupsNamed * 4 : 0;
  // While the header is read, each picture of a transform has a group of tables of its own.
  const std::uint64_t reading = 2 * TableEntries[MaxCacheBits] * TableEntryBytes;
  return 4 * pixels + header.TransformBytes + 4 * header.EntropyPixels + mapping + groups +
         (std::uint64_t{4} << header.CacheBits) + reading;
}

std::uint64_t LosslessDecoderBytesAtMost(int width, int height) {
  TLosslessHeader header;
  header.CodedWidth = width;
  header.CacheBits = MaxCacheBits;
  // The finest entropy image has a pixel for each 4 x 4 block, and names at most 65536 groups.
  header.EntropyPixels =
      static_cast<std::uint64_t>(SubSample(width, 2)) * static_cast<unsigned>(SubSample(height, 2));
  header.GroupsNamed = 65536;
  header.Groups = std::min<std::uint64_t>(
      65536,
      std::max<std::uint64_t>(std::min<std::uint64_t>(1000, static_cast<std::uint64_t>(width) *
                                                                static_cast<unsigned>(height)),
                              header.EntropyPixels));
  // Two transform pictures at the finest sampling, and a palette.
  header.TransformBytes = 2 * 4 * header.EntropyPixels + 4 * 256;
  return LosslessDecoderBytes(header, height, width);
}

} // namespace quintaro
