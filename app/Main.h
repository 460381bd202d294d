// The main window TfrmMain: its controls and menu, frames and separators, the settings it loads and
// saves, the progress display and the batch command behind its main button.
#pragma once
#include "QuintaroVersion.h"
#include "platform/Bitmap.h"
#include "platform/Messages.h"
#include "toolz/FormToolz.h"
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <string>

class QCheckBox;
class QMenu;
class QMenuBar;
class QPushButton;

namespace quintaro {

// The application title set at start; the window's creation turns it English when it must.
inline const std::u16string DesignTitle = u"Fjolmar " QUINTARO_VERSION;
inline const std::u16string EnglishTitle = u"Quintaro " QUINTARO_VERSION;
std::u16string ApplicationTitle();
void SetApplicationTitle(const std::u16string& title);

// The progress picture: Tag holds the bar's value, Picture the bitmap it shows.
class TImage final : public QLabel {
public:
  using QLabel::QLabel;
  int Tag = 0;
  TBitmap Picture;
  // Shows a copy of the bitmap.
  void Assign(const TBitmap& bitmap);
};

// An edit box that takes only the digits 0 to 9 from the keyboard; a text set by the program, or
// pasted, stays as it is.
class TNumbersOnlyEdit final : public QLineEdit {
public:
  using QLineEdit::QLineEdit;

protected:
  void keyPressEvent(QKeyEvent* event) override;
  void inputMethodEvent(QInputMethodEvent* event) override;
};

class TfrmMain final : public QMainWindow {
  Q_OBJECT

public:
  // Builds the window from its design (the Swedish texts), registers its handle and runs
  // FormCreate.
  explicit TfrmMain(QWidget* parent = nullptr);
  // Runs FormDestroy, which saves the settings.
  ~TfrmMain() override;

  // The handle under which status messages and message boxes reach this window.
  HWND Handle() const { return FHandle; }
  // The client area below the menu bar, in whose coordinates the controls lie.
  QWidget* ClientArea() const { return FClient; }

  QLabel* lblSourceDirectory;
  QLineEdit* txtSourceDirectory;
  QPushButton* btnSourceDirectoryBrowse;
  QLabel* lblDestinationDirectory;
  QLineEdit* txtDestinationDirectory;
  QPushButton* btnDestinationDirectoryBrowse;
  TNumbersOnlyEdit* txtSize;
  TNumbersOnlyEdit* txtQuality;
  QLabel* lblSize;
  QLabel* lblQuality;
  QPushButton* btnResample;
  QMenuBar* mnuMain;
  QMenu* mnuMainFile;
  QMenu* mnuMainHelp;
  QAction* mnuMainFileQuit;
  QAction* mnuMainHelpAbout;
  QLabel* lblStatus;
  TImage* ImageProgress;
  QLabel* lblAction;
  QCheckBox* cbReadBMP;
  QCheckBox* cbWriteBMP;

  void btnSourceDirectoryBrowseClick();
  void btnDestinationDirectoryBrowseClick();
  void FormPaint(ICanvas& canvas);
  void mnuMainFileQuitClick();
  void btnResampleClick();
  void FormCreate();
  void FormDestroy();
  void mnuMainHelpAboutClick();

  // The handler of WM_RESAMPLESTATUS: stage text, image counter and bar.
  void WMResampleStatus(const TMessage& message);
  // Paints the bar from ImageProgress->Tag.
  void UpdateImageProgress();

protected:
  bool event(QEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

private:
  QWidget* FClient;
  HWND FHandle = 0;
  bool FBatchRunning = false;
  bool FCloseRequested = false;
  bool FPlaced = false;
};

} // namespace quintaro
