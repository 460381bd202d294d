// SPDX-License-Identifier: GPL-3.0-or-later
// The window's batch timed through its own code: the main window on Qt's offscreen platform,
// its boxes filled and its button pressed, the Continue and Done boxes answered by a script.
//
// window_bench SOURCE DEST SIZE [QUALITY] prints the seconds from the press to the final box, and
// the box's text on standard error.
#include "app/Main.h"
#include "platform/CommandLine.h"
#include "platform/Text.h"
#include "platform/qt/QtServices.h"
#include <QApplication>
#include <QElapsedTimer>
#include <QPushButton>
#include <cstdio>
#include <memory>

namespace {

using namespace quintaro;

// Yes to Continue, OK to the report; the report's text is kept.
class TAnswerer final : public IMessageBoxes {
public:
  int MessageBox(HWND, const std::u16string& text, const std::u16string&, unsigned style) override {
    if ((style & 0x0F) == MB_YESNO)
      return IDYES;
    Report = text;
    return IDOK;
  }
  std::u16string Report;
};

} // namespace

int main(int argc, char* argv[]) {
  if (argc < 4) {
    std::fputs("usage: window_bench SOURCE DEST SIZE [QUALITY]\n", stderr);
    return 2;
  }
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication application(argc, argv);
  char english[] = "/ENGLISH";
  char* arguments[] = {argv[0], english};
  SetCommandLine(2, arguments);
  TQtPlatform platform;
  TAnswerer answerer;
  Services().MessageBoxes = &answerer;
  SetApplicationTitle(DesignTitle);
  auto window = std::make_unique<TfrmMain>();
  window->show();
  window->txtSourceDirectory->setText(QString::fromLocal8Bit(argv[1]));
  window->txtDestinationDirectory->setText(QString::fromLocal8Bit(argv[2]));
  window->txtSize->setText(QString::fromLocal8Bit(argv[3]));
  window->txtQuality->setText(QString::fromLocal8Bit(argc > 4 ? argv[4] : "80"));
  QElapsedTimer clock;
  clock.start();
  window->btnResample->click();
  const double seconds = static_cast<double>(clock.nsecsElapsed()) / 1e9;
  std::printf("%.3f\n", seconds);
  std::fprintf(stderr, "%s\n", ToUtf8(answerer.Report).c_str());
  window.reset();
  return 0;
}
