// SPDX-License-Identifier: GPL-3.0-or-later
// The Qt side of the platform services.
#include "platform/qt/QtServices.h"
#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QPalette>
#include <QPointer>
#include <QPushButton>
#include <QScreen>

namespace quintaro {

// Message boxes ----------------------------------------------------------------------------------

int TQtMessageBoxes::MessageBox(HWND owner, const std::u16string& text,
                                const std::u16string& caption, unsigned style) {
  // An owner of 0, an unknown handle or a window that is gone gives no parent, and the box is then
  // made modal to the whole application.
  QWidget* parent = WindowFromHandle(owner);
  QMessageBox box(parent);
  box.setWindowTitle(ToQString(caption));
  box.setTextFormat(Qt::PlainText);
  box.setText(ToQString(text));
  // The style keeps the icon in bits 0xF0 and the buttons in bits 0x0F; an icon value not listed
  // here leaves the box without an icon.
  switch (style & 0xF0) {
  case MB_ICONERROR:
    box.setIcon(QMessageBox::Critical);
    break;
  case MB_ICONQUESTION:
    box.setIcon(QMessageBox::Question);
    break;
  case MB_ICONINFORMATION:
    box.setIcon(QMessageBox::Information);
    break;
  case MB_ICONWARNING:
    box.setIcon(QMessageBox::Warning);
    break;
  default:
    break;
  }
  // Every button value other than MB_YESNO gives a single OK button.
  const bool yesNo = (style & 0x0F) == MB_YESNO;
  box.setStandardButtons(yesNo ? QMessageBox::Yes | QMessageBox::No : QMessageBox::Ok);
  box.setDefaultButton(yesNo ? QMessageBox::Yes : QMessageBox::Ok);
  box.setWindowModality(parent ? Qt::WindowModal : Qt::ApplicationModal);
  box.exec();
  // The answer is read back by comparing the clicked button with the box's own Yes and No buttons;
  // any other outcome is reported as IDOK.
  QAbstractButton* clicked = box.clickedButton();
  if (clicked == box.button(QMessageBox::Yes))
    return IDYES;
  if (clicked == box.button(QMessageBox::No))
    return IDNO;
  return IDOK;
}

// Screen and cursor ------------------------------------------------------------------------------

namespace {

// Throws std::runtime_error when Qt knows no primary screen, so each screen query can throw.
QScreen* PrimaryScreen() {
  QScreen* screen = QGuiApplication::primaryScreen();
  if (!screen)
    throw std::runtime_error("no screen");
  return screen;
}

} // namespace

// The screen's geometry is in device-independent units; scaling by the device pixel ratio gives
// device pixels, e.g. 1536 × 1.25 = 1920.
int TQtScreen::DesktopWidth() {
  QScreen* screen = PrimaryScreen();
  return qRound(screen->geometry().width() * screen->devicePixelRatio());
}

int TQtScreen::DesktopHeight() {
  QScreen* screen = PrimaryScreen();
  return qRound(screen->geometry().height() * screen->devicePixelRatio());
}

int TQtScreen::BitsPerPixel() {
  return PrimaryScreen()->depth();
}

void TQtCursor::SetBusy(bool busy) {
  // FBusy keeps Qt's override-cursor stack at most one deep, so repeated calls with the same value
  // push or pop nothing.
  if (busy == FBusy)
    return;
  FBusy = busy;
  if (busy)
    QApplication::setOverrideCursor(Qt::WaitCursor);
  else
    QApplication::restoreOverrideCursor();
}

// Folder dialog ----------------------------------------------------------------------------------

namespace {

// Centres a dialog on a screen's full rectangle when it is shown, once its size is known.
class TCentreOnScreen final : public QObject {
public:
  explicit TCentreOnScreen(QScreen* screen) : FScreen(screen) {}

protected:
  // Returning false never swallows the event: the dialog still handles its Show, and the filter
  // only moves it.
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Show && FScreen) {
      auto* dialog = static_cast<QWidget*>(watched);
      // The full screen rectangle, not the available area without panels.
      const QRect area = FScreen->geometry();
      const QSize size = dialog->frameGeometry().size();
      // Integer halves truncate toward zero.
      dialog->move(area.left() + (area.width() - size.width()) / 2,
                   area.top() + (area.height() - size.height()) / 2);
    }
    return false;
  }

private:
  // Guarded, so a screen removed while the dialog is open becomes null and the dialog is no longer
  // moved.
  QPointer<QScreen> FScreen;
};

} // namespace

bool TQtFolderPicker::PickFolder(HWND owner, const std::u16string& title,
                                 const std::u16string& start, std::u16string& chosen) {
  QWidget* parent = WindowFromHandle(owner);
  // Qt's own dialog, the same on every desktop, so that it can be placed and can select the
  // start directory; it has a button that makes a new folder.
  QFileDialog dialog(parent, ToQString(title));
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  dialog.setFileMode(QFileDialog::Directory);
  dialog.setOption(QFileDialog::ShowDirsOnly);
  dialog.setAcceptMode(QFileDialog::AcceptOpen);

  // For a start such as /home/a/photos, the dialog opens in /home/a with photos selected; a start
  // that is empty or not a directory leaves Qt's default directory.
  const QFileInfo startInfo(ToQString(start));
  if (!start.empty() && startInfo.isDir()) {
    const QString path = startInfo.absoluteFilePath();
    QDir parentDir(path);
    // At the root cdUp fails or stays where it was, which the comparison catches.
    if (parentDir.cdUp() && QDir(path) != parentDir) {
      dialog.setDirectory(parentDir);
      dialog.selectFile(path);
    } else {
      dialog.setDirectory(path); // the root: nothing above it to show it in
    }
  }

  // The screen comes from the owner, else the main window, else the primary screen.
  QWidget* reference = parent ? parent : MainWindow();
  QScreen* screen = reference ? reference->screen() : QGuiApplication::primaryScreen();
  TCentreOnScreen centre(screen);
  dialog.installEventFilter(&centre);

  // A cancelled dialog or an empty selection returns false and leaves Chosen untouched.
  if (dialog.exec() != QDialog::Accepted)
    return false;
  const QStringList files = dialog.selectedFiles();
  if (files.isEmpty())
    return false;
  chosen = FromQString(QDir::toNativeSeparators(files.first()));
  return true;
}

// System colours ---------------------------------------------------------------------------------

TColor TQtSystemColors::SystemColor(TColor systemColor) {
  // The Active colour group is used whatever the window's state.
  const QPalette palette = QApplication::palette();
  QPalette::ColorRole role;
  switch (systemColor) {
  case clWindowText:
    role = QPalette::WindowText;
    break;
  case clBtnFace:
    role = QPalette::Window;
    break;
  case clBtnShadow:
    role = QPalette::Dark;
    break;
  case clBtnHighlight:
    role = QPalette::Light;
    break;
  // Any system colour not mapped here comes back as clBlack.
  default:
    return clBlack;
  }
  const QColor color = palette.color(QPalette::Active, role);
  return RGBColor(color.red(), color.green(), color.blue());
}

// Installation -----------------------------------------------------------------------------------

TQtPlatform::TQtPlatform() : FSaved(Services()) {
  // FSaved has already copied the previous services in the initialiser list before they are
  // overwritten here.
  Services() = TServices{&FMessageBoxes, &FScreen, &FCursor, &FFolderPicker, &FSystemColors};
  SetMessageQueue(&FQueue);
}

TQtPlatform::~TQtPlatform() {
  // The queue is detached before the services are restored, the reverse of the constructor's
  // order.
  SetMessageQueue(nullptr);
  Services() = FSaved;
}

} // namespace quintaro
