// Program start: the application object, the Qt side of the platform layer, the main window and
// the message loop.
#include "app/DesktopSession.h"
#include "app/Glyphs.h"
#include "app/Main.h"
#include "platform/CommandLine.h"
#include "platform/Jpeg.h"
#include "platform/qt/QtServices.h"
#include <QApplication>
#include <memory>

int main(int argc, char* argv[]) {
  using namespace quintaro;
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
