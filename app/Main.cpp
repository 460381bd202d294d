// SPDX-License-Identifier: GPL-3.0-or-later
// The main window TfrmMain: its controls and menu, frames and separators, the settings it loads and
// saves, the progress display and the batch command behind its main button.
#include "app/Main.h"
#include "app/BrowseToolz.h"
#include "app/DropToolz.h"
#include "app/Glyphs.h"
#include "app/INIToolz.h"
#include "app/WindowBatch.h"
#include "batch/Batch.h"
#include "batch/Texts.h"
#include "platform/Clock.h"
#include "platform/Files.h"
#include "platform/Stop.h"
#include "platform/Text.h"
#include "platform/qt/QtCanvas.h"
#include "platform/qt/QtServices.h"
#include "resample/ImageFile.h"
#include "resample/Lanczos3.h"
#include "resample/Status.h"
#include "toolz/Toolz.h"
#include <QActionGroup>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QFontMetrics>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QLayout>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <thread>

namespace quintaro {

namespace {
// Kept apart from Qt's application name, which names the window class and must not change with
// the version or the language.
std::u16string Title;
} // namespace

// The About box builds its caption from this title.
std::u16string ApplicationTitle() {
  return Title;
}

// FormCreate calls this with the English title when the language is not Swedish.
void SetApplicationTitle(const std::u16string& title) {
  Title = title;
}

namespace {

std::u16string TextOf(const QLineEdit* edit) {
  return FromQString(edit->text());
}

// The window's font: "Verdana", 8 points.
QFont WindowFont() {
  // The style hint lets Qt choose a sans-serif family where Verdana is not installed.
  QFont font(QStringLiteral("Verdana"));
  font.setPointSize(8);
  font.setStyleHint(QFont::SansSerif);
  return font;
}

// "Fixedsys", 9 points; where it is missing a fixed-width font stands in.
QFont FixedsysFont() {
  // The monospace hint and fixed pitch steer the substitute toward a fixed-width family when
  // Fixedsys is absent.
  QFont font(QStringLiteral("Fixedsys"));
  font.setPointSize(9);
  font.setStyleHint(QFont::Monospace);
  font.setFixedPitch(true);
  return font;
}

// The client area below the menu bar: it paints the frames and separators over the background.
class TClientArea final : public QWidget {
public:
  explicit TClientArea(TfrmMain* form) : QWidget(form), FForm(form) {}

protected:
  // Painting goes through TQtCanvas so that FormPaint, which draws on an ICanvas, runs here on the
  // area's own painter.
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    TQtCanvas canvas(painter);
    FForm->FormPaint(canvas);
  }

private:
  TfrmMain* FForm;
};

// The bar's colours: the done part runs from light green to white, the rest from its grey.
constexpr TColor DoneTop = RGBColor(204, 255, 204);
constexpr TColor DoneBottom = clWhite;
const QColor BarTextColor(0, 0x33, 0);
// Below this width UpdateImageProgress leaves the bar as it is.
constexpr int LeastBarWidth = 100;

} // namespace

// Controls of their own ---------------------------------------------------------------------------

void TImage::Assign(const TBitmap& bitmap) {
  // Picture is kept as a member so its pixels outlive the QImage view made over them below; an
  // empty picture has no row 0 to wrap, so the pixmap is cleared instead.
  Picture = bitmap;
  if (Picture.Empty()) {
    setPixmap(QPixmap());
    return;
  }
  // BGR888 with the bitmap's own stride matches its 24-bit rows of blue, green, red, so the view
  // needs no copy of its own.
  const QImage view(Picture.ScanLine(0), Picture.Width(), Picture.Height(),
                    static_cast<qsizetype>(Picture.Stride()), QImage::Format_BGR888);
  setPixmap(QPixmap::fromImage(view)); // a copy: the picture owns its pixels
}

void TNumbersOnlyEdit::keyPressEvent(QKeyEvent* event) {
  const QString text = event->text();
  // Shortcuts with Control, Alt or Meta, such as Ctrl+V, pass through unfiltered, as do keys with
  // no printable text, like Backspace or the arrows.
  const bool command =
      event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
  if (!command && !text.isEmpty() && text.at(0).isPrint()) {
    for (const QChar c : text) {
      // For example '7' reaches the box, while 'a' or '-' is dropped whole; accepting it keeps the
      // key from going on to the window.
      if (c < u'0' || c > u'9') {
        event->accept(); // typed, but not taken
        return;
      }
    }
  }
  QLineEdit::keyPressEvent(event);
}

void TNumbersOnlyEdit::inputMethodEvent(QInputMethodEvent* event) {
  // Text committed by an input method is taken all or nothing: one non-digit drops the whole
  // commit.
  for (const QChar c : event->commitString()) {
    if (c < u'0' || c > u'9') {
      event->accept();
      return;
    }
  }
  QLineEdit::inputMethodEvent(event);
}

// The window -------------------------------------------------------------------------------------

TfrmMain::TfrmMain(QWidget* parent)
    : QMainWindow(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                              Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                              Qt::WindowCloseButtonHint) {
  // The flags leave out the maximize button; together with the fixed size constraint set below,
  // the window cannot be resized.
  setObjectName(QStringLiteral("frmMain"));
  setFont(WindowFont());
  setWindowTitle(ToQString(DesignTitle));
  setWindowIcon(ApplicationIcon());
  setBackgroundRole(QPalette::Window); // clBtnFace

  // The client area has a fixed size; every control below is placed on it at absolute coordinates,
  // and FormPaint's frames and lines use the same ones.
  FClient = new TClientArea(this);
  FClient->setFixedSize(249, 425);
  setCentralWidget(FClient);

  // The menu bar keeps the desktop's menu font, as menus do.
  mnuMain = menuBar();
  mnuMain->setFont(QApplication::font("QMenuBar"));
  // The texts start out Swedish; FormCreate replaces them when the language is not Swedish.
  mnuMainFile = mnuMain->addMenu(QStringLiteral("&Arkiv"));
  mnuMainFile->setFont(QApplication::font("QMenu"));
  mnuMainFileStop = mnuMainFile->addAction(QStringLiteral("A&vbryt"));
  // Stop stays disabled until btnResampleClick starts a batch, so its Escape shortcut works only
  // during a batch.
  mnuMainFileStop->setShortcut(QKeySequence(Qt::Key_Escape));
  mnuMainFileStop->setEnabled(false);
  mnuMainFileQuit = mnuMainFile->addAction(QStringLiteral("&Avsluta!"));
  mnuMainFileQuit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
  mnuMainOptions = mnuMain->addMenu(QStringLiteral("Al&ternativ"));
  mnuMainOptions->setFont(QApplication::font("QMenu"));
  mnuMainOptionsStrip = mnuMainOptions->addAction(QStringLiteral("&Ta bort kameradata"));
  mnuMainOptionsStrip->setCheckable(true);
  mnuMainOptionsNoEnlarge = mnuMainOptions->addAction(QStringLiteral("&Förstora aldrig"));
  mnuMainOptionsNoEnlarge->setCheckable(true);
  mnuMainOptionsKeepDates = mnuMainOptions->addAction(QStringLiteral("&Behåll fildatum"));
  mnuMainOptionsKeepDates->setCheckable(true);
  mnuMainOptionsSubfolders = mnuMainOptions->addAction(QStringLiteral("Ta med &undermappar"));
  mnuMainOptionsSubfolders->setCheckable(true);
  mnuMainOptions->addSeparator();
  mnuMainOptionsWriteAs = mnuMainOptions->addMenu(QStringLiteral("&Spara som"));
  mnuMainOptionsWriteAs->setFont(QApplication::font("QMenu"));
  // The group is exclusive, so checking one format unchecks the others and at most one item is
  // checked at a time.
  auto* writeAs = new QActionGroup(mnuMainOptionsWriteAs);
  auto writeItem = [&](const char* text) {
    QAction* item = mnuMainOptionsWriteAs->addAction(QString::fromLatin1(text));
    item->setCheckable(true);
    writeAs->addAction(item);
    return item;
  };
  mnuMainOptionsWriteJPEG = writeItem("&JPEG");
  mnuMainOptionsWriteWebP = writeItem("&WebP");
  mnuMainOptionsWriteAVIF = writeItem("&AVIF");
  mnuMainOptionsWritePNG = writeItem("&PNG");
  mnuMainOptionsWriteJPEG->setChecked(true);
  mnuMainHelp = mnuMain->addMenu(QStringLiteral("&Hjälp"));
  mnuMainHelp->setFont(QApplication::font("QMenu"));
  mnuMainHelpAbout = mnuMainHelp->addAction(QStringLiteral("&Om..."));
  mnuMainHelpAbout->setShortcut(QKeySequence(Qt::Key_F1));
  connect(mnuMainFileQuit, &QAction::triggered, this, &TfrmMain::mnuMainFileQuitClick);
  connect(mnuMainFileStop, &QAction::triggered, this, &TfrmMain::mnuMainFileStopClick);
  connect(mnuMainHelpAbout, &QAction::triggered, this, &TfrmMain::mnuMainHelpAboutClick);

  // The folder glyph is made transparent once and shared by both Browse buttons.
  const QPixmap folder = TransparentGlyph(FolderGlyphBitmap());
  auto browseButton = [&](int top) {
    auto* button = new QPushButton(QIcon(folder), QStringLiteral("Bläddra..."), FClient);
    button->setGeometry(128, top, 97, 33);
    button->setIconSize(QSize(16, 16));
    return button;
  };
  auto directoryBox = [&](int top) {
    auto* edit = new QLineEdit(FClient);
    edit->setGeometry(24, top, 201, 23);
    edit->setFont(FixedsysFont());
    return edit;
  };
  auto numberBox = [&](int top) {
    auto* edit = new TNumbersOnlyEdit(FClient);
    edit->setGeometry(128, top, 97, 23);
    edit->setFont(FixedsysFont());
    edit->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return edit;
  };
  auto fixedLabel = [&](const QString& text, QRect bounds, Qt::Alignment alignment) {
    auto* label = new QLabel(text, FClient);
    label->setTextFormat(Qt::PlainText);
    label->setGeometry(bounds);
    label->setAlignment(alignment);
    return label;
  };
  auto checkBox = [&](int top) {
    auto* box = new QCheckBox(QStringLiteral("BMP"), FClient);
    box->setGeometry(24, top, 97, 17);
    return box;
  };

  // Each directory box sits below its label, with its Browse button and BMP box side by side under
  // it: source at 40 and 72, destination at 136 and 168.
  lblSourceDirectory = fixedLabel(QStringLiteral("Källkatalog:"), {24, 24, 68, 13}, Qt::AlignLeft);
  txtSourceDirectory = directoryBox(40);
  btnSourceDirectoryBrowse = browseButton(72);
  lblDestinationDirectory =
      fixedLabel(QStringLiteral("Målkatalog:"), {24, 120, 66, 13}, Qt::AlignLeft);
  txtDestinationDirectory = directoryBox(136);
  btnDestinationDirectoryBrowse = browseButton(168);
  txtSize = numberBox(221);
  txtQuality = numberBox(253);
  lblSize =
      fixedLabel(QStringLiteral("Storlek:"), {24, 221, 97, 23}, Qt::AlignRight | Qt::AlignVCenter);
  lblQuality = fixedLabel(QStringLiteral("Kvalité: (1-100)"), {24, 253, 97, 23},
                          Qt::AlignRight | Qt::AlignVCenter);
  btnResample = new QPushButton(QIcon(TransparentGlyph(ArrowGlyphBitmap())),
                                QStringLiteral("&Förminska!"), FClient);
  btnResample->setGeometry(128, 368, 97, 33);
  btnResample->setIconSize(QSize(16, 16));
  btnResample->setDefault(true);
  // The status and action labels start empty; WMResampleStatus fills them during a batch and
  // btnResampleClick clears them after.
  lblStatus = fixedLabel(QString(), {24, 368, 97, 20}, Qt::AlignLeft | Qt::AlignVCenter);
  ImageProgress = new TImage(FClient);
  ImageProgress->setGeometry(26, 329, 196, 24);
  ImageProgress->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  lblAction = fixedLabel(QString(), {24, 295, 200, 20}, Qt::AlignCenter);
  lblAction->setFont(FixedsysFont());
  cbReadBMP = checkBox(72);
  cbWriteBMP = checkBox(168);
  // The label widths are fitted to the Swedish texts here; FormCreate fits them again after
  // setting English ones.
  lblSourceDirectory->adjustSize();
  lblDestinationDirectory->adjustSize();

  // The chain runs down the window: each directory box, its Browse button, its BMP box, then size,
  // quality and the main button.
  setTabOrder(txtSourceDirectory, btnSourceDirectoryBrowse);
  setTabOrder(btnSourceDirectoryBrowse, cbReadBMP);
  setTabOrder(cbReadBMP, txtDestinationDirectory);
  setTabOrder(txtDestinationDirectory, btnDestinationDirectoryBrowse);
  setTabOrder(btnDestinationDirectoryBrowse, cbWriteBMP);
  setTabOrder(cbWriteBMP, txtSize);
  setTabOrder(txtSize, txtQuality);
  setTabOrder(txtQuality, btnResample);
  txtSourceDirectory->setFocus();

  connect(btnSourceDirectoryBrowse, &QPushButton::clicked, this,
          &TfrmMain::btnSourceDirectoryBrowseClick);
  connect(btnDestinationDirectoryBrowse, &QPushButton::clicked, this,
          &TfrmMain::btnDestinationDirectoryBrowseClick);
  connect(btnResample, &QPushButton::clicked, this, &TfrmMain::btnResampleClick);
  // A dropped folder only fills a box's text, as typing would; the batch checks it like any typed
  // value.
  AcceptFolderDrops(this, txtSourceDirectory, txtDestinationDirectory);

  // A single border that cannot be resized: the window is as large as its menu and client area.
  layout()->setSizeConstraint(QLayout::SetFixedSize);

  // FHandle names the window to the message boxes and to TWindowBatch; FormCreate then loads the
  // settings into the controls just made.
  FHandle = RegisterWindow(this);
  FormCreate();

  // Sized last, after FormCreate may have changed the texts.
  adjustSize();
}

TfrmMain::~TfrmMain() {
  // The settings are saved while every control still exists, before the window's registration
  // goes.
  FormDestroy();
  UnregisterWindow(FHandle);
}

void TfrmMain::FormCreate() {
  // A Swedish window keeps the texts set in the constructor; any other language gets the English
  // ones and the English title.
  if (!IsSwedish()) {
    SetApplicationTitle(EnglishTitle);
    setWindowTitle(ToQString(ApplicationTitle()));
    mnuMainFile->setTitle(QStringLiteral("&File"));
    mnuMainFileQuit->setText(QStringLiteral("&Quit!"));
    mnuMainFileStop->setText(QStringLiteral("&Stop"));
    mnuMainOptions->setTitle(QStringLiteral("&Options"));
    mnuMainOptionsStrip->setText(QStringLiteral("&Remove camera data"));
    mnuMainOptionsNoEnlarge->setText(QStringLiteral("&Never enlarge"));
    mnuMainOptionsKeepDates->setText(QStringLiteral("&Keep file dates"));
    mnuMainOptionsSubfolders->setText(QStringLiteral("&Include subfolders"));
    mnuMainOptionsWriteAs->setTitle(QStringLiteral("&Write as"));
    mnuMainHelp->setTitle(QStringLiteral("&Help"));
    mnuMainHelpAbout->setText(QStringLiteral("&About..."));
    lblSourceDirectory->setText(QStringLiteral("Source directory:"));
    btnSourceDirectoryBrowse->setText(QStringLiteral("Browse..."));
    lblDestinationDirectory->setText(QStringLiteral("Destination directory:"));
    btnDestinationDirectoryBrowse->setText(QStringLiteral("Browse..."));
    lblSize->setText(QStringLiteral("Size:"));
    lblQuality->setText(QStringLiteral("Quality: (1-100)"));
    btnResample->setText(QStringLiteral("&Resample!"));
    cbReadBMP->setText(QStringLiteral("BMP"));
    cbWriteBMP->setText(QStringLiteral("BMP"));
    lblSourceDirectory->adjustSize();
    lblDestinationDirectory->adjustSize();
  }

  // The settings, verbatim: the boxes check typing only, the batch checks the values.
  const std::u16string sizeDefault = IntToText(MaxOf(DesktopWidth(), DesktopHeight()));
  txtSize->setText(ToQString(ReadINIString(u"Main", u"Size", sizeDefault)));
  txtQuality->setText(ToQString(ReadINIString(u"Main", u"Quality", u"80")));
  cbReadBMP->setChecked(ReadINIBool(u"Main", u"ReadBMP", cbReadBMP->isChecked()));
  cbWriteBMP->setChecked(ReadINIBool(u"Main", u"WriteBMP", cbWriteBMP->isChecked()));
  mnuMainOptionsStrip->setChecked(
      ReadINIBool(u"Main", u"StripMetadata", mnuMainOptionsStrip->isChecked()));
  mnuMainOptionsNoEnlarge->setChecked(
      ReadINIBool(u"Main", u"NoEnlarge", mnuMainOptionsNoEnlarge->isChecked()));
  mnuMainOptionsKeepDates->setChecked(
      ReadINIBool(u"Main", u"KeepDates", mnuMainOptionsKeepDates->isChecked()));
  mnuMainOptionsSubfolders->setChecked(
      ReadINIBool(u"Main", u"IncludeSubfolders", mnuMainOptionsSubfolders->isChecked()));
  // A missing or unknown format is JPEG.
  TWriteFormat format = TWriteFormat::JPEG;
  ParseWriteFormat(ReadINIString(u"Main", u"WriteFormat", u"JPEG"), format);
  SetWriteFormat(format);

  UpdateImageProgress(); // Tag is 0: the empty bar
}

void TfrmMain::FormDestroy() {
  WriteINIString(u"Main", u"Size", TextOf(txtSize));
  WriteINIString(u"Main", u"Quality", TextOf(txtQuality));
  WriteINIBool(u"Main", u"ReadBMP", cbReadBMP->isChecked());
  WriteINIBool(u"Main", u"WriteBMP", cbWriteBMP->isChecked());
  WriteINIBool(u"Main", u"StripMetadata", mnuMainOptionsStrip->isChecked());
  WriteINIBool(u"Main", u"NoEnlarge", mnuMainOptionsNoEnlarge->isChecked());
  WriteINIBool(u"Main", u"KeepDates", mnuMainOptionsKeepDates->isChecked());
  WriteINIBool(u"Main", u"IncludeSubfolders", mnuMainOptionsSubfolders->isChecked());
  // The format is stored as its writer's Key and read back through ParseWriteFormat in FormCreate.
  WriteINIString(u"Main", u"WriteFormat", FromUtf8(PhotoWriter(WriteFormat()).Key));
}

void TfrmMain::FormPaint(ICanvas& canvas) {
  // Both frames follow the progress image's geometry, so moving the image moves them too: white at
  // offset 0, grey at offset 1.
  const QRect image = ImageProgress->geometry();
  const TBounds bounds{image.x(), image.y(), image.width(), image.height()};
  DrawFrameAroundControl(canvas, bounds, clWhite, 0);
  DrawFrameAroundControl(canvas, bounds, RGBColor(0x99, 0x99, 0x99), 1);
  // Each etched line sits in a gap between two groups: 112 between the source Browse button (72 to
  // 105) and the destination label (120), 208 above size (221), 288 above the action label (295),
  // 320 above the progress image (329) and 360 above the main button (368).
  for (const int y : {112, 208, 288, 320, 360})
    DrawEtchedLine(canvas, 24, y, 224, y, clBtnHighlight, clBtnShadow);
}

void TfrmMain::mnuMainFileQuitClick() {
  close();
}

void TfrmMain::mnuMainFileStopClick() {
  // Outside a batch the item does nothing; inside one it only requests a stop, which
  // btnResampleClick clears again afterwards.
  if (FBatchRunning)
    RequestStop();
}

void TfrmMain::mnuMainHelpAboutClick() {
  const std::u16string caption = LangText(IsSwedish(), u"Om", u"About") + u" " + ApplicationTitle();
  const std::u16string text =
      LangText(IsSwedish(), u"Skrivet av Fjolmar-författarna – https://quintaro.example.org",
               u"Written by the Quintaro authors – https://quintaro.example.org");
  // The batch waits while the box is open.
  if (FBatch)
    FBatch->Pause();
  // Pause and Resume are paired around the box; FBatch is set only while btnResampleClick runs its
  // local batch, so outside a batch neither is called.
  MsgAbout(FHandle, text, caption);
  if (FBatch)
    FBatch->Resume();
}

void TfrmMain::btnSourceDirectoryBrowseClick() {
  // On cancel BrowseForDirectory gives back the text with one trailing separator, so the box may
  // change even then.
  txtSourceDirectory->setText(ToQString(BrowseForDirectory(TextOf(txtSourceDirectory))));
}

void TfrmMain::btnDestinationDirectoryBrowseClick() {
  txtDestinationDirectory->setText(ToQString(BrowseForDirectory(TextOf(txtDestinationDirectory))));
}

// Events -----------------------------------------------------------------------------------------

bool TfrmMain::event(QEvent* event) {
  // Every message event is taken here, whatever its Msg; only resample status reaches the progress
  // display.
  if (event->type() == TQtMessageEvent::EventType()) {
    const TMessage& message = static_cast<TQtMessageEvent*>(event)->Message;
    // File is counted from 0, so File 0 of Count 12 shows as 1 / 12.
    if (message.Msg == WM_RESAMPLESTATUS) {
      // A photo of the window's own batch says which one it is; other messages are counted by
      // the batch counters.
      if (const auto* status = dynamic_cast<const TBatchStatusEvent*>(event))
        WMResampleStatus(message, static_cast<std::int64_t>(status->File + 1),
                         static_cast<std::int64_t>(status->Count));
      else
        WMResampleStatus(message, ImageIndex, ImageCount);
    }
    return true;
  }
  return QMainWindow::event(event);
}

void TfrmMain::showEvent(QShowEvent* event) {
  // Centred on the screen at the first show, when the size of the frame around it is known.
  if (!FPlaced) {
    // Set before the screen check, so a show without a screen is not retried later.
    FPlaced = true;
    if (QScreen* screen = this->screen()) {
      const QRect area = screen->geometry();
      const QSize outer = frameGeometry().size();
      // For example, on a 1920 by 1080 screen at the origin, a frame of 265 by 480 goes to 827,
      // 300.
      move(area.left() + (area.width() - outer.width()) / 2,
           area.top() + (area.height() - outer.height()) / 2);
    }
  }
  QMainWindow::showEvent(event);
}

void TfrmMain::closeEvent(QCloseEvent* event) {
  // A batch cannot be stopped: the request is kept, and the window closes once the batch is over.
  if (FBatchRunning) {
    // btnResampleClick queues the close once the batch has reported.
    FCloseRequested = true;
    event->ignore();
    return;
  }
  event->accept();
}

void TfrmMain::keyPressEvent(QKeyEvent* event) {
  // Enter that no control took presses the focused button, or else the default button.
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
    auto* focused = qobject_cast<QPushButton*>(focusWidget());
    QPushButton* button = focused ? focused : btnResample;
    // A disabled button, as during a batch, is not clicked, but Enter is still eaten.
    if (button->isEnabled())
      button->click();
    event->accept();
    return;
  }
  QMainWindow::keyPressEvent(event);
}

// Progress display -------------------------------------------------------------------------------

void TfrmMain::WMResampleStatus(const TMessage& message, std::int64_t index, std::int64_t count) {
  // LParam carries the stage and WParam the percentage; an empty stage text leaves the last action
  // shown.
  const std::u16string stage = StageText(static_cast<int>(message.LParam), IsSwedish());
  if (!stage.empty())
    lblAction->setText(ToQString(stage));
  lblStatus->setText(ToQString(FormatThousands(index) + u" / " + FormatThousands(count)));
  // Tag holds the percentage UpdateImageProgress draws; 0 and 100 are its special cases.
  ImageProgress->Tag = static_cast<int>(message.WParam);
  UpdateImageProgress();
  if (!FBatch)
    ProcessPendingMessages();
}

void TfrmMain::UpdateImageProgress() {
  const int w = ImageProgress->width(), h = ImageProgress->height();
  // A narrow image keeps its old picture; the constructor's 196-pixel bar is wide enough to be
  // drawn.
  if (w < LeastBarWidth)
    return;
  TBitmap bar;
  // 24 bits per pixel, matching the BGR888 views used to paint on the bar and to show it.
  bar.SetSize(w, h, 24, true);
  const int t = ImageProgress->Tag;
  bool withText = true;
  // 100 is all green with text and 0 all grey without it; in between, green fills Tag percent of
  // the width from the left and grey the rest, for example Tag 40 on 196 pixels gives
  // Proportion(40, 100, 196) pixels of green.
  if (t == 100) {
    DrawBitmap(bar, 0, 0, GradientBitmap(w, h, DoneTop, DoneBottom));
  } else if (t == 0) {
    DrawBitmap(bar, 0, 0, GradientBitmap(w, h, GreyColor(DoneTop), GreyColor(DoneBottom)));
    withText = false;
  } else {
    const int done = static_cast<int>(Proportion(t, 100, w));
    DrawBitmap(bar, 0, 0, GradientBitmap(done, h, DoneTop, DoneBottom));
    const int rest = w - done;
    // w - rest equals done, so the grey part starts where the green one ends.
    DrawBitmap(bar, w - rest, 0,
               GradientBitmap(rest, h, GreyColor(DoneTop), GreyColor(DoneBottom)));
  }
  if (withText) {
    // The text is painted straight into the bitmap's rows: blue, green, red, row 0 at the top.
    QImage canvas(bar.ScanLine(0), w, h, static_cast<qsizetype>(bar.Stride()),
                  QImage::Format_BGR888);
    // The font is measured at the window's resolution, as the controls' fonts are.
    canvas.setDotsPerMeterX(qRound(ImageProgress->logicalDpiX() / 0.0254));
    // 96 dots per inch divided by 0.0254 metres per inch gives 3780 dots per metre after rounding.
    canvas.setDotsPerMeterY(qRound(ImageProgress->logicalDpiY() / 0.0254));
    QPainter painter(&canvas);
    // Sharp glyphs, as a bitmap font gives them: every pixel of the text is the text colour.
    QFont font = FixedsysFont();
    font.setStyleStrategy(QFont::NoAntialias);
    painter.setFont(font);
    painter.setPen(BarTextColor);
    const QString text = ToQString(IntToText(t) + u" %");
    const QFontMetrics metrics(painter.font(), &canvas);
    // The clear brush: only the glyphs are painted, over the gradient.
    const int x = w / 2 - metrics.horizontalAdvance(text) / 2;
    // Centred: on 196 by 24 pixels a text 40 wide and 16 high starts at x 78 and y 4, and drawText
    // takes the baseline, hence the ascent added.
    const int y = h / 2 - metrics.height() / 2;
    painter.drawText(x, y + metrics.ascent(), text);
  }
  // Assign copies the bar's pixels into the pixmap and keeps the bar in Picture.
  ImageProgress->Assign(bar);
}

// The batch command ------------------------------------------------------------------------------

TBatchEntries TfrmMain::Entries() const {
  // Taken once per click, before any check; CheckEntries, SameDirectory, ListEntries and the batch
  // all use this one copy.
  TBatchEntries e;
  e.Source = TextOf(txtSourceDirectory);
  e.Destination = TextOf(txtDestinationDirectory);
  e.Size = TextOf(txtSize);
  e.Quality = TextOf(txtQuality);
  e.ReadBMP = cbReadBMP->isChecked();
  e.WriteBMP = cbWriteBMP->isChecked();
  e.StripMetadata = mnuMainOptionsStrip->isChecked();
  e.NoEnlarge = mnuMainOptionsNoEnlarge->isChecked();
  e.KeepDates = mnuMainOptionsKeepDates->isChecked();
  e.IncludeSubfolders = mnuMainOptionsSubfolders->isChecked();
  e.WriteFormat = WriteFormat();
  return e;
}

TWriteFormat TfrmMain::WriteFormat() const {
  // If no item is checked, JPEG.
  if (mnuMainOptionsWriteWebP->isChecked())
    return TWriteFormat::WebP;
  if (mnuMainOptionsWriteAVIF->isChecked())
    return TWriteFormat::AVIF;
  if (mnuMainOptionsWritePNG->isChecked())
    return TWriteFormat::PNG;
  return TWriteFormat::JPEG;
}

void TfrmMain::SetWriteFormat(TWriteFormat format) {
  switch (format) {
  case TWriteFormat::WebP:
    mnuMainOptionsWriteWebP->setChecked(true);
    break;
  case TWriteFormat::AVIF:
    mnuMainOptionsWriteAVIF->setChecked(true);
    break;
  case TWriteFormat::PNG:
    mnuMainOptionsWritePNG->setChecked(true);
    break;
  // JPEG and any other value check the JPEG item.
  default:
    mnuMainOptionsWriteJPEG->setChecked(true);
    break;
  }
}

void TfrmMain::btnResampleClick() {
  const bool swedish = IsSwedish();
  const TBatchEntries entries = Entries();
  // An entry error ends the click before anything is disabled, so no state needs undoing.
  if (const TEntryError error = CheckEntries(entries); error != TEntryError::None) {
    MsgError(FHandle, EntryErrorText(error, swedish));
    return;
  }
  // One directory, by its text or on disk: read and written as the same kind, the photos would
  // be overwritten; as different kinds, nothing is asked.
  if (SameDirectory(entries.Source, entries.Destination)) {
    if (AsksOverwrite(entries) && !MsgConfirm(FHandle, OverwriteQuestionText(swedish)))
      return;
  } else if (!MsgConfirm(FHandle, u"")) {
    return;
  }

  // Set before anything else so that closeEvent and StopForSignal see a running batch from here
  // on; ClearStop drops any stop request left from before.
  FBatchRunning = true;
  ClearStop();
  BusyCursorOn();
  QWidget* const entryControls[] = {txtSourceDirectory,
                                    btnSourceDirectoryBrowse,
                                    txtDestinationDirectory,
                                    btnDestinationDirectoryBrowse,
                                    txtSize,
                                    txtQuality,
                                    btnResample,
                                    cbReadBMP,
                                    cbWriteBMP};
  // Each control's enabled state is flipped here and flipped again after the batch, which brings
  // each back to its state before.
  for (QWidget* control : entryControls)
    control->setEnabled(!control->isEnabled());
  mnuMainOptions->setEnabled(false);
  mnuMainFileStop->setEnabled(true);
  ProcessPendingMessages();

  const std::vector<TBatchFile> files = ListEntries(entries);
  std::vector<TFileOutcome> outcomes;
  TBatchReport report;
  // With no files no batch object is made; the report keeps its default and the no-images message
  // follows.
  if (!files.empty()) {
    // The photos are converted on threads of their own: the window answers all along.
    TWindowBatch batch(this, FHandle, entries, files, BatchJobs);
    // FBatch points at the local batch only while Run executes and is cleared before the batch
    // goes out of scope, so the About box and status events reach it only while it exists.
    FBatch = &batch;
    report = batch.Run(outcomes);
    FBatch = nullptr;
  }

  for (QWidget* control : entryControls)
    control->setEnabled(!control->isEnabled());
  mnuMainOptions->setEnabled(true);
  mnuMainFileStop->setEnabled(false);
  BusyCursorOff();
  ImageProgress->Tag = 0;
  UpdateImageProgress();
  lblAction->setText(QString());
  lblStatus->setText(QString());
  if (FStopSignal) {
    // A signal (a logout) ended the batch: nobody is there to read a box.
  } else if (files.empty()) {
    MsgError(FHandle, NoImagesText(swedish));
  } else if (NeedsSummary(report)) {
    MsgWarning(FHandle, SummaryText(report, files, outcomes, swedish));
  } else {
    MsgInformation(FHandle, DoneText(report, swedish));
  }
  // The counters and the stop request are reset for the next batch.
  ImageCount = 0;
  ImageIndex = 0;
  ClearStop();
  btnResample->setFocus();

  // Cleared only after the message box, so a close asked for while the box is open still waits and
  // is handled below.
  FBatchRunning = false;
  // Quit during the batch: the window closes now that the batch has reported.
  if (FCloseRequested)
    QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
}

void TfrmMain::StopForSignal() {
  // Marked first, so that btnResampleClick shows no box at the end of a batch stopped this way.
  FStopSignal = true;
  // During a batch the window cannot close yet: the stop is requested and the close deferred, as
  // with Quit.
  if (FBatchRunning) {
    RequestStop();
    FCloseRequested = true;
  } else {
    close();
  }
}

} // namespace quintaro
