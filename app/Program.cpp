// SPDX-License-Identifier: GPL-3.0-or-later
// Program start: --version and the check for a desktop session, then the application object, the
// Qt side of the platform layer, the main window and the message loop.
#include "QuintaroVersion.h"
#include "app/DesktopSession.h"
#include "app/Glyphs.h"
#include "app/Main.h"
#include "formats/Jpeg.h"
#include "platform/CommandLine.h"
#include "platform/Text.h"
#include "platform/qt/QtServices.h"
#include "toolz/Toolz.h"
#include <QApplication>
#include <cstdio>
#include <cstring>
#include <memory>

namespace {

// True when a display server or a Qt platform is named. Without one Qt would abort with a message
// of its own that tells the user of a terminal nothing.
bool DesktopSessionNamed() {
  return !qEnvironmentVariableIsEmpty("DISPLAY") ||
         !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") ||
         !qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM");
}

} // namespace

int main(int argc, char* argv[]) {
  using namespace quintaro;
  // Both answers come before any display is needed, so they work over ssh and in scripts.
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--version") == 0) {
      std::printf("quintaro %s\n", QUINTARO_VERSION);
      return 0;
    }
  }
  if (!DesktopSessionNamed()) {
    SetCommandLine(argc, argv); // the language switches decide the language of the line
    const std::string line = ToUtf8(LangText(
        IsSwedish(),
        u"quintaro behöver en skrivbordssession; quintaro-batch gör samma jobb från en terminal.",
        u"quintaro needs a desktop session; quintaro-batch does the same job from a terminal."));
    std::fprintf(stderr, "%s\n", line.c_str());
    return 1;
  }

  // The window class and the name docks and Wayland match the window to its desktop entry by;
  // neither carries the version, so that an update keeps the entry's pinned icon.
  QCoreApplication::setApplicationName(QStringLiteral("quintaro"));
  QGuiApplication::setDesktopFileName(QStringLiteral("org.quintaro.Quintaro"));
  QApplication application(argc, argv);
  SetCommandLine(argc, argv); // what Qt left: the language switches
  InstallToolkitTranslations(&application);
  TQtPlatform platform; // message boxes, screen, cursor, folder dialog, messages, colours

  // On a display of 256 colours or fewer every JPEG is decoded to a palette.
  try {
    SetQuantizeAllJPEG(Services().Screen->BitsPerPixel() <= 8);
  } catch (...) {
  }
  QApplication::setWindowIcon(ApplicationIcon());
  SetApplicationTitle(DesignTitle);

  // Creating the window runs FormCreate; destroying it at the end runs FormDestroy, which saves
  // the settings.
  auto frmMain = std::make_unique<TfrmMain>();
  HandleSessionSignals(*frmMain);
  frmMain->show();
  application.exec();
  frmMain.reset();
  return 0;
}
