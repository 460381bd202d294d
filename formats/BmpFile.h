// SPDX-License-Identifier: GPL-3.0-or-later
// Reading and writing Windows BMP files.
#pragma once
#include "platform/Bitmap.h"
#include "platform/Failure.h"
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

namespace quintaro {

// True when the bytes start as a BMP file does ("BM").
bool RecogniseBMP(const std::uint8_t* head, std::size_t size);

// Reads a Windows BMP. False when the file is not a BMP, is cut short, claims what it cannot
// hold, or Admit refuses it; Bitmap is then empty. An empty file gives true and an empty bitmap.
// Report, when given, says why it failed: NotBMP, Damaged, TooLarge, or what OpenForReading says.
bool LoadBMPFile(const std::u16string& fileName, TBitmap& bitmap, const TAdmit& admit = {},
                 TReadReport* report = nullptr);
bool LoadBMPFromMemory(const std::uint8_t* data, std::size_t size, TBitmap& bitmap,
                       const TAdmit& admit = {});

// Writes a BMP of the bitmap's own depth (or its kept file, byte for byte). False on a write error.
bool SaveBMP(std::FILE* file, const TBitmap& bitmap);

} // namespace quintaro
