// SPDX-License-Identifier: GPL-3.0-or-later
// The main window TfrmMain: its controls and menu, frames and separators, the settings it loads and
// saves, the progress display and the batch command behind its main button.
#pragma once
#include "QuintaroVersion.h"
#include "batch/Batch.h"
#include "platform/Bitmap.h"
#include "platform/Messages.h"
#include "toolz/FormToolz.h"
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <algorithm>
#include <cstddef>
#include <string>
#include <thread>

class QCheckBox;
class QMenu;
class QMenuBar;
class QPushButton;

namespace quintaro {

class TWindowBatch;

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
  QAction* mnuMainFileStop;
  QAction* mnuMainFileQuit;
  QMenu* mnuMainOptions;
  QAction* mnuMainOptionsStrip;
  QAction* mnuMainOptionsNoEnlarge;
  QAction* mnuMainOptionsKeepDates;
  QAction* mnuMainOptionsSubfolders;
  QMenu* mnuMainOptionsWriteAs; // radio items, one per format the results may be written in
  QAction* mnuMainOptionsWriteJPEG;
  QAction* mnuMainOptionsWriteWebP;
  QAction* mnuMainOptionsWriteAVIF;
  QAction* mnuMainOptionsWritePNG;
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
  void mnuMainFileStopClick();

  // The entries as they stand in the boxes and menus.
  TBatchEntries Entries() const;
  // The format the Write as item checked names, and checking the item of a format.
  TWriteFormat WriteFormat() const;
  void SetWriteFormat(TWriteFormat format);
  // Photos converted at once by the batch: one for each processor.
  std::size_t BatchJobs = std::max(1u, std::thread::hardware_concurrency());
  // SIGTERM or SIGHUP (a logout): a running batch stops and its temporary files go, then the
  // window closes and saves its settings.
  void StopForSignal();

  // The handler of WM_RESAMPLESTATUS: stage text, image counter (Index of Count) and bar.
  void WMResampleStatus(const TMessage& message, std::int64_t index, std::int64_t count);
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
  TWindowBatch* FBatch = nullptr; // the batch in work
  bool FStopSignal = false;
  bool FCloseRequested = false;
  bool FPlaced = false;
};

} // namespace quintaro
