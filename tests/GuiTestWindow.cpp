// SPDX-License-Identifier: GPL-3.0-or-later
// Tests of the main window as a user meets it: texts in both languages, places, fonts, tab order,
// keys, menu, frames and separators, glyphs and icon.
#include "app/DesktopSession.h"
#include "app/Glyphs.h"
#include "platform/qt/QtServices.h"
#include "tests/GuiTestUtil.h"
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFontInfo>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QScreen>
#include <set>

namespace quintaro {
namespace {

using test::TWindowTest;
using test::Utf8;

class MainWindow : public TWindowTest {};

struct TLanguageCase {
  std::vector<std::u16string> Arguments;
  const char* Lang;
  bool Swedish;
};

TEST_F(MainWindow, SpeaksTheLanguageOfTheSwitchOrTheLocale) {
  const TLanguageCase cases[] = {
      {{u"/ENGLISH"}, "sv_SE.UTF-8", false},
      {{u"/swedish"}, "en_US.UTF-8", true},
      {{}, "sv_SE.UTF-8", true},
      {{}, "sv_FI.UTF-8", false},
  };
  for (const TLanguageCase& c : cases) {
    SCOPED_TRACE(std::string(c.Lang) + (c.Arguments.empty() ? "" : " " + ToUtf8(c.Arguments[0])));
    test::TLocaleScope locale(c.Lang);
    TfrmMain& w = OpenWindow(c.Arguments);
    struct {
      QString Actual;
      const char* Swedish;
      const char* English;
    } texts[] = {
        {w.windowTitle(), "Fjolmar 1.42", "Quintaro 1.42"},
        {ToQString(ApplicationTitle()), "Fjolmar 1.42", "Quintaro 1.42"},
        {w.mnuMainFile->title(), "&Arkiv", "&File"},
        {w.mnuMainFileQuit->text(), "&Avsluta!", "&Quit!"},
        {w.mnuMainFileStop->text(), "A&vbryt", "&Stop"},
        {w.mnuMainOptions->title(), "Al&ternativ", "&Options"},
        {w.mnuMainOptionsStrip->text(), "&Ta bort kameradata", "&Remove camera data"},
        {w.mnuMainOptionsNoEnlarge->text(), "&Förstora aldrig", "&Never enlarge"},
        {w.mnuMainOptionsKeepDates->text(), "&Behåll fildatum", "&Keep file dates"},
        {w.mnuMainOptionsSubfolders->text(), "Ta med &undermappar", "&Include subfolders"},
        {w.mnuMainHelp->title(), "&Hjälp", "&Help"},
        {w.mnuMainHelpAbout->text(), "&Om...", "&About..."},
        {w.lblSourceDirectory->text(), "Källkatalog:", "Source directory:"},
        {w.btnSourceDirectoryBrowse->text(), "Bläddra...", "Browse..."},
        {w.lblDestinationDirectory->text(), "Målkatalog:", "Destination directory:"},
        {w.btnDestinationDirectoryBrowse->text(), "Bläddra...", "Browse..."},
        {w.lblSize->text(), "Storlek:", "Size:"},
        {w.lblQuality->text(), "Kvalité: (1-100)", "Quality: (1-100)"},
        {w.btnResample->text(), "&Förminska!", "&Resample!"},
        {w.cbReadBMP->text(), "BMP", "BMP"},
        {w.cbWriteBMP->text(), "BMP", "BMP"},
    };
    for (const auto& t : texts)
      EXPECT_EQ(Utf8(t.Actual), c.Swedish ? t.Swedish : t.English);
    // No two menus of the bar, and no two items of one menu, share a mnemonic.
    for (const QWidget* menu : std::initializer_list<const QWidget*>{
             w.mnuMain, w.mnuMainFile, w.mnuMainOptions, w.mnuMainHelp}) {
      std::set<QChar> mnemonics;
      for (const QAction* action : menu->actions()) {
        if (action->isSeparator())
          continue;
        const QString text = action->menu() ? action->menu()->title() : action->text();
        const auto at = text.indexOf(u'&');
        ASSERT_GE(at, 0) << Utf8(text);
        EXPECT_TRUE(mnemonics.insert(text.at(at + 1).toLower()).second) << Utf8(text);
      }
    }
    EXPECT_EQ(w.txtSourceDirectory->text(), QString());
    EXPECT_EQ(w.txtDestinationDirectory->text(), QString());
    EXPECT_EQ(w.lblAction->text(), QString());
    EXPECT_EQ(w.lblStatus->text(), QString());
    // A label that sizes itself holds its whole text.
    EXPECT_GE(w.lblDestinationDirectory->width(),
              w.lblDestinationDirectory->fontMetrics().horizontalAdvance(
                  w.lblDestinationDirectory->text()));

    // F1 opens the About box, owned by the window, with its own caption.
    Boxes.Plan(IDOK);
    QTest::keyClick(&w, Qt::Key_F1);
    ASSERT_EQ(Boxes.Boxes.size(), 1u);
    const test::TShownBox about = Boxes.Boxes.back();
    Boxes.Boxes.clear();
    EXPECT_EQ(about.Owner, w.Handle());
    EXPECT_EQ(about.Style, MB_ICONINFORMATION | MB_OK);
    EXPECT_EQ(ToUtf8(about.Caption), c.Swedish ? "Om Fjolmar 1.42" : "About Quintaro 1.42");
    EXPECT_EQ(ToUtf8(about.Text),
              c.Swedish ? "Skrivet av Fjolmar-författarna – https://quintaro.example.org"
                        : "Written by the Quintaro authors – https://quintaro.example.org");
    CloseWindow();
  }
}

TEST_F(MainWindow, HasItsControlsAtTheirPlaces) {
  TfrmMain& w = OpenWindow();
  EXPECT_EQ(w.ClientArea()->size(), QSize(249, 425));
  EXPECT_EQ(w.ClientArea()->y(), w.mnuMain->height()); // below the menu bar
  const struct {
    QWidget* Control;
    QRect Bounds;
  } places[] = {
      {w.txtSourceDirectory, {24, 40, 201, 23}},
      {w.cbReadBMP, {24, 72, 97, 17}},
      {w.btnSourceDirectoryBrowse, {128, 72, 97, 33}},
      {w.txtDestinationDirectory, {24, 136, 201, 23}},
      {w.cbWriteBMP, {24, 168, 97, 17}},
      {w.btnDestinationDirectoryBrowse, {128, 168, 97, 33}},
      {w.lblSize, {24, 221, 97, 23}},
      {w.txtSize, {128, 221, 97, 23}},
      {w.lblQuality, {24, 253, 97, 23}},
      {w.txtQuality, {128, 253, 97, 23}},
      {w.lblAction, {24, 295, 200, 20}},
      {w.ImageProgress, {26, 329, 196, 24}},
      {w.lblStatus, {24, 368, 97, 20}},
      {w.btnResample, {128, 368, 97, 33}},
  };
  for (const auto& p : places) {
    SCOPED_TRACE(p.Control->metaObject()->className());
    EXPECT_EQ(p.Control->parentWidget(), w.ClientArea());
    EXPECT_EQ(p.Control->geometry(), p.Bounds);
  }
  EXPECT_EQ(w.lblSourceDirectory->pos(), QPoint(24, 24));
  EXPECT_EQ(w.lblDestinationDirectory->pos(), QPoint(24, 120));

  EXPECT_EQ(w.lblSize->alignment(), Qt::AlignRight | Qt::AlignVCenter);
  EXPECT_EQ(w.lblQuality->alignment(), Qt::AlignRight | Qt::AlignVCenter);
  EXPECT_EQ(w.txtSize->alignment() & Qt::AlignHorizontal_Mask, Qt::AlignRight);
  EXPECT_EQ(w.txtQuality->alignment() & Qt::AlignHorizontal_Mask, Qt::AlignRight);
  EXPECT_EQ(w.lblAction->alignment(), Qt::AlignCenter);
  EXPECT_EQ(w.lblStatus->alignment(), Qt::AlignLeft | Qt::AlignVCenter);
  EXPECT_TRUE(w.btnResample->isDefault());
  EXPECT_FALSE(w.cbReadBMP->isChecked());
  EXPECT_FALSE(w.cbWriteBMP->isChecked());

  // Fixed single border with minimise, centred on the screen.
  EXPECT_EQ(w.minimumSize(), w.maximumSize());
  EXPECT_TRUE(w.windowFlags() & Qt::WindowMinimizeButtonHint);
  EXPECT_FALSE(w.windowFlags() & Qt::WindowMaximizeButtonHint);
  const QRect screen = w.screen()->geometry();
  EXPECT_LE(std::abs(w.frameGeometry().center().x() - screen.center().x()), 1);
  EXPECT_LE(std::abs(w.frameGeometry().center().y() - screen.center().y()), 1);

  // Fonts: the window's Verdana 8, and Fixedsys 9 with a fixed-width stand-in where marked.
  EXPECT_EQ(Utf8(w.font().family()), "Verdana");
  EXPECT_EQ(w.font().pointSize(), 8);
  EXPECT_EQ(QFontInfo(w.font()).pixelSize(), 11);
  for (QWidget* fixed : std::initializer_list<QWidget*>{
           w.txtSourceDirectory, w.txtDestinationDirectory, w.txtSize, w.txtQuality, w.lblAction}) {
    SCOPED_TRACE(Utf8(fixed->objectName()));
    EXPECT_EQ(Utf8(fixed->font().family()), "Fixedsys");
    EXPECT_EQ(fixed->font().pointSize(), 9);
    // A fixed-width font of 12 pixels stands in.
    const QFontMetrics metrics(fixed->font());
    EXPECT_EQ(metrics.horizontalAdvance(u'i'), metrics.horizontalAdvance(u'W'));
    EXPECT_EQ(QFontInfo(fixed->font()).pixelSize(), 12);
  }
  for (QWidget* plain : std::initializer_list<QWidget*>{w.lblSize, w.lblStatus, w.btnResample,
                                                        w.cbReadBMP, w.lblSourceDirectory})
    EXPECT_EQ(plain->font(), w.font());

  // Menu shortcuts and glyphs.
  EXPECT_EQ(w.mnuMainFileQuit->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Q));
  EXPECT_EQ(w.mnuMainHelpAbout->shortcut(), QKeySequence(Qt::Key_F1));
  EXPECT_EQ(w.mnuMainFileStop->shortcut(), QKeySequence(Qt::Key_Escape));
  EXPECT_FALSE(w.mnuMainFileStop->isEnabled()); // only while a batch runs
  // File, Options, Help, in that order.
  ASSERT_EQ(w.mnuMain->actions().size(), 3);
  EXPECT_EQ(w.mnuMain->actions()[1]->menu(), w.mnuMainOptions);
  EXPECT_TRUE(w.mnuMainOptionsStrip->isCheckable());
  EXPECT_TRUE(w.mnuMainOptionsNoEnlarge->isCheckable());
  for (QPushButton* b :
       {w.btnSourceDirectoryBrowse, w.btnDestinationDirectoryBrowse, w.btnResample})
    EXPECT_FALSE(b->icon().isNull());
}

TEST_F(MainWindow, TabGoesThroughTheEntriesInOrder) {
  TfrmMain& w = OpenWindow();
  QWidget* const order[] = {w.txtSourceDirectory,
                            w.btnSourceDirectoryBrowse,
                            w.cbReadBMP,
                            w.txtDestinationDirectory,
                            w.btnDestinationDirectoryBrowse,
                            w.cbWriteBMP,
                            w.txtSize,
                            w.txtQuality,
                            w.btnResample,
                            w.txtSourceDirectory};
  EXPECT_EQ(QApplication::focusWidget(), order[0]);
  for (std::size_t i = 1; i < std::size(order); ++i) {
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), order[i]) << "after " << i << " tabs";
  }
}

TEST_F(MainWindow, NumberBoxesTakeOnlyTypedDigits) {
  WriteSettings("[Main]\nSize=abc\n");
  TfrmMain& w = OpenWindow();
  EXPECT_EQ(w.txtSize->text(), QStringLiteral("abc")); // shown as the file has it
  QTest::keyClick(w.txtSize, Qt::Key_End);
  QTest::keyClick(w.txtSize, Qt::Key_Backspace); // and it can still be edited
  QTest::keyClicks(w.txtSize, "1x2 -3.");
  EXPECT_EQ(w.txtSize->text(), QStringLiteral("ab123"));
  w.txtQuality->clear();
  QTest::keyClicks(w.txtQuality, "9a9");
  EXPECT_EQ(w.txtQuality->text(), QStringLiteral("99"));
  QTest::keyClicks(w.txtSourceDirectory, "/a b");
  EXPECT_EQ(w.txtSourceDirectory->text(), QStringLiteral("/a b"));
}

TEST_F(MainWindow, EnterPressesTheMainButtonOrTheFocusedOne) {
  TfrmMain& w = OpenWindow();
  // With an empty source, pressing the main button shows the first check's message.
  for (QWidget* control :
       std::initializer_list<QWidget*>{w.txtSourceDirectory, w.txtDestinationDirectory, w.txtSize,
                                       w.txtQuality, w.cbWriteBMP}) {
    SCOPED_TRACE(control->metaObject()->className());
    Boxes.Plan(IDOK);
    control->setFocus();
    QTest::keyClick(control, Qt::Key_Return);
    ASSERT_EQ(Boxes.Boxes.size(), 1u);
    EXPECT_EQ(ToUtf8(Boxes.Boxes[0].Text), "Specify an existing source directory.");
    Boxes.Boxes.clear();
  }
  // A focused browse button is pressed itself.
  Picker.Plan(std::nullopt);
  w.btnDestinationDirectoryBrowse->setFocus();
  QTest::keyClick(w.btnDestinationDirectoryBrowse, Qt::Key_Enter);
  EXPECT_EQ(Picker.Calls.size(), 1u);
  EXPECT_TRUE(Boxes.Boxes.empty());
}

TEST_F(MainWindow, QuitClosesTheWindowAndSavesTheSettings) {
  TfrmMain& w = OpenWindow();
  w.txtQuality->setText(QStringLiteral("55"));
  QTest::keyClick(&w, Qt::Key_Q, Qt::ControlModifier);
  QCoreApplication::processEvents();
  EXPECT_FALSE(w.isVisible());
  CloseWindow();
  EXPECT_EQ(ReadINIString(u"Main", u"Quality", u""), u"55");
}

// The client area with its frames and separators as the screen shows them.
TEST_F(MainWindow, PaintsTheFramesAndSeparators) {
  TfrmMain& w = OpenWindow();
  const QImage client = w.ClientArea()->grab().toImage();
  const QPalette palette = QApplication::palette();
  const QRgb shadow = palette.color(QPalette::Dark).rgb(),
             highlight = palette.color(QPalette::Light).rgb();
  const QRgb face = palette.color(QPalette::Window).rgb();
  ASSERT_NE(shadow, face);
  auto at = [&](int x, int y) { return client.pixel(x, y) & 0xFFFFFF; };
  for (const int y : {112, 208, 288, 320, 360}) {
    SCOPED_TRACE(y);
    for (int x = 24; x <= 223; ++x) {
      ASSERT_EQ(at(x, y), shadow & 0xFFFFFF) << x;
      ASSERT_EQ(at(x, y + 1), highlight & 0xFFFFFF) << x;
    }
    EXPECT_EQ(at(23, y), face & 0xFFFFFF);
    EXPECT_EQ(at(224, y), face & 0xFFFFFF);
    EXPECT_EQ(at(224, y + 1), face & 0xFFFFFF);
    EXPECT_EQ(at(100, y - 1), face & 0xFFFFFF);
    EXPECT_EQ(at(100, y + 2), face & 0xFFFFFF);
  }
  // White outline (25, 328)-(222, 353), grey $999999 outline (24, 327)-(223, 354).
  const struct {
    int Left, Top, Right, Bottom;
    QRgb Color;
  } frames[] = {{25, 328, 222, 353, 0xFFFFFF}, {24, 327, 223, 354, 0x999999}};
  for (const auto& f : frames) {
    for (int x = f.Left; x <= f.Right; ++x) {
      ASSERT_EQ(at(x, f.Top), f.Color) << x;
      ASSERT_EQ(at(x, f.Bottom), f.Color) << x;
    }
    for (int y = f.Top; y <= f.Bottom; ++y) {
      ASSERT_EQ(at(f.Left, y), f.Color) << y;
      ASSERT_EQ(at(f.Right, y), f.Color) << y;
    }
  }
  EXPECT_EQ(at(23, 340), face & 0xFFFFFF);
  EXPECT_EQ(at(224, 340), face & 0xFFFFFF);
}

TEST(Glyphs, AreTheFolderTheArrowAndTheIcon) {
  auto count = [](const QImage& image, QRgb color, QRect area = {}) {
    if (area.isNull())
      area = image.rect();
    int n = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
      for (int x = area.left(); x <= area.right(); ++x)
        n += (image.pixel(x, y) & 0xFFFFFF) == (color & 0xFFFFFF);
    return n;
  };
  const QImage folder = FolderGlyphBitmap(), arrow = ArrowGlyphBitmap();
  for (const QImage& glyph : {folder, arrow}) {
    EXPECT_EQ(glyph.size(), QSize(16, 16));
    EXPECT_LE(glyph.colorCount(), 16);
    EXPECT_EQ(glyph.pixel(0, 0), qRgb(255, 0, 255)); // the background
    const QImage shown = TransparentGlyph(glyph).toImage();
    EXPECT_EQ(qAlpha(shown.pixel(0, 0)), 0);
    EXPECT_GT(count(glyph, qRgb(0, 0, 0)), 10); // the outline
  }
  EXPECT_GE(count(folder, qRgb(255, 255, 0)), 30);
  EXPECT_GT(count(arrow, qRgb(0, 255, 0)) + count(arrow, qRgb(0, 128, 0)), 20);
  // The arrow points right: its column of outline on the left, its tip on the right.
  EXPECT_EQ(count(arrow, qRgb(0, 0, 0), {5, 0, 1, 16}), 13);

  // The icon, rendered from its SVG file: red where the arrows are, white around them.
  auto red = [](QRgb c) { return qRed(c) > 150 && qGreen(c) < 80 && qBlue(c) < 80; };
  auto redMask = [&](const QImage& image) {
    QImage mask(image.size(), QImage::Format_Mono);
    for (int y = 0; y < image.height(); ++y)
      for (int x = 0; x < image.width(); ++x)
        mask.setPixel(x, y, red(image.pixel(x, y)) ? 1 : 0);
    return mask;
  };
  for (const int size : {16, 32, 48, 256}) {
    SCOPED_TRACE(size);
    const QImage icon = ApplicationIconImage(size);
    ASSERT_EQ(icon.size(), QSize(size, size));
    const int h = size / 2;
    EXPECT_EQ(icon.pixel(h, size / 16), qRgb(255, 255, 255)); // a white square
    EXPECT_EQ(icon.pixel(h, h), qRgb(255, 255, 255));         // the arrows meet short of the centre
    const QImage mask = redMask(icon);
    // One arrow in each quarter, all alike: the red pixels of the quarters mirror each other.
    EXPECT_EQ(mask.mirrored(true, false), mask);
    EXPECT_EQ(mask.mirrored(false, true), mask);
    // An arrow, not a stroke of an X, also at 16 pixels: in the top left quarter the widest row of
    // red (the head's base) is at least twice as wide as the narrowest (the shaft).
    int widest = 0, narrowest = size;
    for (int y = 0; y < h; ++y) {
      int n = 0;
      for (int x = 0; x < h; ++x)
        n += mask.pixelIndex(x, y);
      if (n > 0) {
        widest = std::max(widest, n);
        narrowest = std::min(narrowest, n);
      }
    }
    EXPECT_GE(widest, 2 * narrowest);
    EXPECT_GE(widest, size * 3 / 16);
  }
  const QList<QSize> sizes = ApplicationIcon().availableSizes();
  for (const int size : {16, 32, 48, 256})
    EXPECT_TRUE(sizes.contains(QSize(size, size)));
}

// The toolkit's own texts (the boxes' buttons, the folder dialog) speak the window's language:
// Qt's catalogue, and ours for the folder dialog's texts that Qt's lacks, found where the build
// puts it (beside the program; the tests run one folder below).
TEST_F(MainWindow, ToolkitSpeaksTheWindowsLanguage) {
  const QString programFolder = QCoreApplication::applicationDirPath() + QStringLiteral("/..");
  for (const bool swedish : {true, false}) {
    SCOPED_TRACE(swedish ? "Swedish" : "English");
    CommandLine.emplace(std::vector<std::u16string>{swedish ? u"/SWEDISH" : u"/ENGLISH"});
    QObject owner;
    InstallToolkitTranslations(&owner, programFolder);
    EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "&Yes"), swedish ? "&Ja" : "&Yes");
    EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "&No"), swedish ? "&Nej" : "&No");
    EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "Cancel"),
              swedish ? "Avbryt" : "Cancel");
    // The folder dialog as the program opens it: its own labels and button, the sidebar's
    // computer, and a text Qt's catalogue has (ours leaves those alone).
    QFileDialog dialog;
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly);
    const auto* lookIn = dialog.findChild<QLabel*>(QStringLiteral("lookInLabel"));
    ASSERT_NE(lookIn, nullptr);
    EXPECT_EQ(Utf8(lookIn->text()), swedish ? "Leta i:" : "Look in:");
    const auto* buttons = dialog.findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"));
    ASSERT_NE(buttons, nullptr);
    EXPECT_EQ(Utf8(buttons->button(QDialogButtonBox::Open)->text()), swedish ? "&Välj" : "&Choose");
    EXPECT_EQ(Utf8(QCoreApplication::translate("QFileSystemModel", "Computer")),
              swedish ? "Dator" : "Computer");
    EXPECT_EQ(Utf8(QCoreApplication::translate("QFileDialog", "New Folder")),
              swedish ? "Ny mapp" : "New Folder");
  }
}

} // namespace
} // namespace quintaro
