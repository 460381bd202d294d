// The conversion of one image file.
#pragma once
#include "platform/Services.h"
#include <cstdint>
#include <string>

namespace quintaro {

// The size of the result for a source of W x H and a longer side of Size.
void TargetSize(int width, int height, std::int32_t size, int& targetWidth, int& targetHeight);

// Converts one BMP or JPEG file into a BMP or JPEG file whose longer side is Size pixels,
// posting its stages to Window. True when the destination was written; a file that fails
// leaves its destination as it was.
bool ResampleImageFile(HWND window, const std::u16string& sourceFile,
                       const std::u16string& destFile, std::int32_t size, std::uint8_t quality);

} // namespace quintaro
