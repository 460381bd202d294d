// SPDX-License-Identifier: GPL-3.0-or-later
// The Qt side of the platform services: message boxes, the screen, the busy cursor, the folder
// dialog and the palette's system colours, and the one object that installs them all at start.
#pragma once
#include "platform/Messages.h"
#include "platform/Services.h"
#include "platform/qt/QtMessages.h"
#include <QString>
#include <string>

namespace quintaro {

inline QString ToQString(const std::u16string& text) {
  return QString::fromStdU16String(text);
}
inline std::u16string FromQString(const QString& text) {
  return text.toStdU16String();
}

// A QMessageBox: the icon, the buttons and the default button (the first) from the style value,
// the caption as its window title, modal to the owner's window (to the application without one).
class TQtMessageBoxes final : public IMessageBoxes {
public:
  int MessageBox(HWND owner, const std::u16string& text, const std::u16string& caption,
                 unsigned style) override;
};

// The primary screen: its size in device pixels and its depth.
class TQtScreen final : public IScreen {
public:
  int DesktopWidth() override;
  int DesktopHeight() override;
  int BitsPerPixel() override;
};

// The wait cursor over the whole application while busy.
class TQtCursor final : public ICursor {
public:
  void SetBusy(bool busy) override;

private:
  bool FBusy = false;
};

// A directories-only file dialog with a new-folder button, titled by the caller, opened on the
// start directory when it is one (with it selected), centred on the full screen of the owner
// (or of the main window, or the primary screen).
class TQtFolderPicker final : public IFolderPicker {
public:
  bool PickFolder(HWND owner, const std::u16string& title, const std::u16string& start,
                  std::u16string& chosen) override;
};

// The system colours from the application's palette: the window's background for clBtnFace,
// its text colour for clWindowText, and the palette's dark and light bevel colours for
// clBtnShadow and clBtnHighlight.
class TQtSystemColors final : public ISystemColors {
public:
  TColor SystemColor(TColor systemColor) override;
};

// Installs the Qt services (the palette colours among them) and the Qt message queue for its
// lifetime, and
// puts back what was there before at its end. Needs the QApplication.
class TQtPlatform {
public:
  TQtPlatform();
  ~TQtPlatform();
  TQtPlatform(const TQtPlatform&) = delete;
  TQtPlatform& operator=(const TQtPlatform&) = delete;

private:
  TQtMessageBoxes FMessageBoxes;
  TQtScreen FScreen;
  TQtCursor FCursor;
  TQtFolderPicker FFolderPicker;
  TQtSystemColors FSystemColors;
  TQtMessageQueue FQueue;
  TServices FSaved;
};

} // namespace quintaro
