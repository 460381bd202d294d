// SPDX-License-Identifier: GPL-3.0-or-later
// The registry of platform services: what the program asks of the desktop, behind small
// interfaces. The desktop program plugs in Qt, quintaro-batch a console, tests scripted fakes.
#pragma once
#include "platform/Colors.h"
#include <cstdint>
#include <string>

namespace quintaro {

using HWND = std::uintptr_t; // a window of the layer; 0 is no window

// Message box style values and results, as the program passes and reads them.
constexpr unsigned MB_OK = 0x00;
constexpr unsigned MB_YESNO = 0x04;
constexpr unsigned MB_ICONERROR = 0x10;
constexpr unsigned MB_ICONQUESTION = 0x20;
constexpr unsigned MB_ICONWARNING = 0x30;
constexpr unsigned MB_ICONINFORMATION = 0x40;
constexpr int IDOK = 1;
constexpr int IDYES = 6;
constexpr int IDNO = 7;

class IMessageBoxes {
public:
  virtual ~IMessageBoxes() = default;
  // Shows a modal box and returns the button chosen (IDOK, IDYES, IDNO), or 0 when no box
  // could be shown.
  virtual int MessageBox(HWND owner, const std::u16string& text, const std::u16string& caption,
                         unsigned style) = 0;
};

class IScreen {
public:
  virtual ~IScreen() = default;
  virtual int DesktopWidth() = 0; // primary screen, device pixels; 0 when unknown
  virtual int DesktopHeight() = 0;
  virtual int BitsPerPixel() = 0; // colour depth of the display
};

class ICursor {
public:
  virtual ~ICursor() = default;
  virtual void SetBusy(bool busy) = 0;
};

class IFolderPicker {
public:
  virtual ~IFolderPicker() = default;
  // Asks for a directory; returns false when the user cancels.
  virtual bool PickFolder(HWND owner, const std::u16string& title, const std::u16string& start,
                          std::u16string& chosen) = 0;
};

struct TServices {
  IMessageBoxes* MessageBoxes = nullptr;
  IScreen* Screen = nullptr;
  ICursor* Cursor = nullptr;
  IFolderPicker* FolderPicker = nullptr;
  ISystemColors* SystemColors = nullptr;
};

// The services in use. Without a display every service answers as if nothing was there:
// message boxes give 0, the screen is 0 x 0 and 24 bits deep, the cursor does nothing, the
// picker cancels, the system colours are those of a light grey desktop.
TServices& Services();

// A system colour turned into its current value by the installed system colours; any other
// colour as it is.
TColor ColorToRGB(TColor color);

} // namespace quintaro
