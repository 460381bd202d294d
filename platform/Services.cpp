// SPDX-License-Identifier: GPL-3.0-or-later
// The registry of platform services, with the answers given when no display is there.
#include "platform/Services.h"

namespace quintaro {

namespace {

// Gives 0, the interface's answer for a box that could not be shown, so a caller asking yes or no
// gets neither IDYES nor IDNO.
class TNoMessageBoxes final : public IMessageBoxes {
public:
  int MessageBox(HWND, const std::u16string&, const std::u16string&, unsigned) override {
    return 0;
  }
};

class TNoScreen final : public IScreen {
public:
  // The size is 0 x 0, the interface's value for unknown, while the depth below is still a usable
  // 24 bits.
  int DesktopWidth() override { return 0; }
  int DesktopHeight() override { return 0; }
  int BitsPerPixel() override { return 24; }
};

class TNoCursor final : public ICursor {
public:
  void SetBusy(bool) override {}
};

class TNoFolderPicker final : public IFolderPicker {
public:
  bool PickFolder(HWND, const std::u16string&, const std::u16string&, std::u16string&) override {
    return false;
  }
};

class TBuiltInColors final : public ISystemColors {
public:
  // Only these four system colours have built-in values; any other value that reaches here comes
  // back black.
  TColor SystemColor(TColor systemColor) override {
    switch (systemColor) {
    case clWindowText:
      return clBlack;
    case clBtnFace:
      return RGBColor(240, 240, 240);
    case clBtnShadow:
      return RGBColor(160, 160, 160);
    case clBtnHighlight:
      return clWhite;
    default:
      return clBlack;
    }
  }
};

TNoMessageBoxes NoMessageBoxes;
TNoScreen NoScreen;
TNoCursor NoCursor;
TNoFolderPicker NoFolderPicker;
TBuiltInColors BuiltInColors;

} // namespace

TServices& Services() {
  // Built on the first call from the file's fallback objects; it is returned by reference, so its
  // fields can be set to other services.
  static TServices services{&NoMessageBoxes, &NoScreen, &NoCursor, &NoFolderPicker, &BuiltInColors};
  return services;
}

TColor ColorToRGB(TColor color) {
  // Negative values are resolved by the installed SystemColors; zero and positive values come back
  // unchanged.
  return color < 0 ? Services().SystemColors->SystemColor(color) : color;
}

} // namespace quintaro
