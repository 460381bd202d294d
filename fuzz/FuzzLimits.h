// SPDX-License-Identifier: GPL-3.0-or-later
// What the fuzz targets let one input take, and how they check that a reader takes no more than
// it declared: a picture that needs more than the limit is refused by the admit callback, as the
// conversion refuses what its memory budget cannot hold, and the heap a read takes is measured
// against what the reader told the callback.
#pragma once
#include "platform/Bitmap.h"
#include "platform/Orientation.h"
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QUINTARO_FUZZ_HEAP_HOOKS 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define QUINTARO_FUZZ_HEAP_HOOKS 1
#endif
#ifdef QUINTARO_FUZZ_HEAP_HOOKS
// The sanitizer allocator's interface (compiler-rt's sanitizer/allocator_interface.h, which not
// every compiler installs).
extern "C" {
int __sanitizer_install_malloc_and_free_hooks(void (*)(const volatile void*, std::size_t),
                                              void (*)(const volatile void*));
std::size_t __sanitizer_get_allocated_size(const volatile void*);
}
#endif

namespace quintaro::fuzz {

// 4 MB for everything one picture needs: well under libFuzzer's -rss_limit_mb, so that a tiny
// file claiming 65500 x 65500 pixels must end as a refusal, never as an out-of-memory report, and
// small enough to keep the fuzzer fast.
constexpr std::uint64_t AdmitLimit = 4u << 20;

// Bytes of a picture of this size and depth, as the bitmap stores it (rows padded to 4 bytes).
inline std::uint64_t PictureBytes(int width, int height, int bits) {
  return (static_cast<std::uint64_t>(width) * static_cast<unsigned>(bits) + 31) / 32 * 4 *
         static_cast<std::uint64_t>(height);
}

// What a reader declared through the admit callback.
struct TDeclared {
  bool Asked = false;
  std::uint64_t Bytes = 0; // the reader's own bytes and the picture's
};

// Admits a picture when the reader's own bytes, the picture and its 24-bit form fit Limit, and
// notes what the reader declared.
inline TAdmit LimitedAdmit(TDeclared* declared = nullptr, std::uint64_t limit = AdmitLimit) {
  return [declared, limit](int width, int height, int bits, std::uint64_t readerBytes) {
    if (width < 0 || height < 0 || bits <= 0)
      return false;
    const std::uint64_t picture = PictureBytes(width, height, bits);
    if (declared) {
      declared->Asked = true;
      declared->Bytes = readerBytes + picture;
    }
    return readerBytes + picture + PictureBytes(width, height, 24) <= limit;
  };
}

// The most heap held at once between Start and Stop, counted from Start, where the sanitizer's
// allocator can tell (elsewhere it reads 0). One read at a time: the fuzzers run one thread.
class THeapPeak {
public:
  static void Start() {
#ifdef QUINTARO_FUZZ_HEAP_HOOKS
    static const bool installed = __sanitizer_install_malloc_and_free_hooks(OnMalloc, OnFree) != 0;
    (void)installed;
#endif
    Current = 0;
    Peak = 0;
    Active = true;
  }
  static std::int64_t Stop() {
    Active = false;
    return Peak;
  }

private:
  static inline std::int64_t Current = 0, Peak = 0;
  static inline bool Active = false;
#ifdef QUINTARO_FUZZ_HEAP_HOOKS
  static void OnMalloc(const volatile void*, std::size_t size) {
    if (!Active)
      return;
    Current += static_cast<std::int64_t>(size);
    Peak = std::max(Peak, Current);
  }
  static void OnFree(const volatile void* p) {
    if (Active)
      Current -= static_cast<std::int64_t>(__sanitizer_get_allocated_size(p));
  }
#endif
};

// Aborts when a read held more heap than its reader declared (with room for the allocator's
// rounding): the memory check before a conversion would then let a file take more than it
// counted.
inline void CheckDeclared(const TDeclared& declared, std::int64_t peak, const char* what) {
  if (!declared.Asked)
    return;
  const std::uint64_t allowed = declared.Bytes + declared.Bytes / 8 + 16 * 1024;
  if (peak > 0 && static_cast<std::uint64_t>(peak) > allowed) {
    std::fprintf(stderr, "%s held %lld bytes, declared %llu\n", what, static_cast<long long>(peak),
                 static_cast<unsigned long long>(declared.Bytes));
    std::abort();
  }
}

// A row sink as the conversion's resampler is one, for readers that hand their rows: it takes a
// 24-bit picture and checks that the reader asks for rows within the picture and no more than
// MaxSinkRowsAhead ahead, puts each row once, and, when the read succeeds, puts every row and
// gives back no bitmap.
class TCheckingSink final : public TRowSink {
public:
  bool Takes(int width, int height, int bitsPerPixel, int orientation) override {
    if (SwapsSides(orientation))
      std::abort(); // a picture on its side is never handed by rows
    FWidth = width;
    FHeight = height;
    FTaken = bitsPerPixel == 24;
    return FTaken;
  }
  bool Begin() noexcept override {
    FRingRows = std::min(FHeight, MaxSinkRowsAhead + 1);
    FRing.assign(static_cast<std::size_t>(FWidth) * 3 * static_cast<unsigned>(FRingRows), 0);
    FState.assign(static_cast<std::size_t>(FHeight), 0);
    return true;
  }
  std::uint8_t* Row(int y) noexcept override {
    if (y < 0 || y >= FHeight || FState[static_cast<std::size_t>(y)] == 2 ||
        (FState[static_cast<std::size_t>(y)] == 0 && ++FAhead > MaxSinkRowsAhead))
      std::abort();
    FState[static_cast<std::size_t>(y)] = 1;
    return FRing.data() +
           static_cast<std::size_t>(FWidth) * 3 * static_cast<unsigned>(y % FRingRows);
  }
  bool Put(int y) noexcept override {
    if (y < 0 || y >= FHeight || FState[static_cast<std::size_t>(y)] != 1)
      std::abort();
    FState[static_cast<std::size_t>(y)] = 2;
    --FAhead;
    ++FPut;
    return true;
  }
  // After a read that succeeded with this sink taking the picture.
  void CheckWhole(const TBitmap& bitmap) const {
    if (FTaken && (FPut != FHeight || !bitmap.Empty()))
      std::abort();
  }
  bool Taken() const { return FTaken; }

private:
  int FWidth = 0, FHeight = 0, FRingRows = 1, FAhead = 0, FPut = 0;
  bool FTaken = false;
  std::vector<std::uint8_t> FRing, FState; // FState: 0 not asked, 1 asked, 2 put
};

} // namespace quintaro::fuzz
