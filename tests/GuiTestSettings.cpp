// Tests of the settings file as the window loads it at start and saves it at the end.
#include "platform/Files.h"
#include "tests/GuiTestUtil.h"
#include "toolz/Toolz.h"
#include <QCheckBox>
#include <sys/stat.h>

namespace quintaro {
namespace {

using test::TWindowTest;
using test::Utf8;

class WindowSettings : public TWindowTest {};

TEST_F(WindowSettings, LiveBesideTheProgram) {
  EXPECT_EQ(SettingsFileName(), ExeFileName() + u".INI");
  EXPECT_TRUE(ExtractFileName(SettingsFileName()) == u"test_gui.INI");
}

TEST_F(WindowSettings, FirstRunProposesTheLargerSideOfTheDesktop) {
  for (const auto& [width, height] : {std::pair{1920, 1080}, {1080, 1920}}) {
    SCOPED_TRACE(std::to_string(width) + " x " + std::to_string(height));
    test::TFakeScreen screen(width, height);
    Services.Use(&screen);
    TfrmMain& w = OpenWindow();
    EXPECT_EQ(w.txtSize->text(), QStringLiteral("1920"));
    EXPECT_EQ(w.txtQuality->text(), QStringLiteral("80"));
    EXPECT_FALSE(w.cbReadBMP->isChecked());
    EXPECT_FALSE(w.cbWriteBMP->isChecked());
    w.txtSourceDirectory->setText(QStringLiteral("/tmp"));
    CloseWindow();
    EXPECT_EQ(ReadSettings(), "[Main]\nSize=1920\nQuality=80\nReadBMP=0\nWriteBMP=0\nStripMetadata=0\nNoEnlarge=0\n");
    RemoveSettings();
  }
  // A screen that cannot be asked gives 0.
  test::TFailingScreen failing;
  Services.Use(&failing);
  EXPECT_EQ(OpenWindow().txtSize->text(), QStringLiteral("0"));
}

TEST_F(WindowSettings, ComeBackVerbatimAndLeaveTheRestOfTheFile) {
  WriteSettings("; mine\r\n[other]\r\nSize=1\r\n[MAIN]\r\nquality = \"abc\" \r\nWriteBMP=$10\r\n");
  TfrmMain& w = OpenWindow();
  EXPECT_EQ(w.txtSize->text(), QStringLiteral("1920")); // missing key: the default
  EXPECT_EQ(w.txtQuality->text(), QStringLiteral("abc"));
  EXPECT_FALSE(w.cbReadBMP->isChecked());
  EXPECT_TRUE(w.cbWriteBMP->isChecked());
  EXPECT_EQ(w.txtSourceDirectory->text(), QString()); // directories are not remembered
  w.txtSize->clear();
  w.cbReadBMP->setChecked(true);
  w.cbWriteBMP->setChecked(false);
  CloseWindow();
  EXPECT_EQ(ReadSettings(), "; mine\r\n[other]\r\nSize=1\r\n[MAIN]\r\nquality=abc\r\nWriteBMP=0\r\n"
                            "Size=\r\nReadBMP=1\r\nStripMetadata=0\r\nNoEnlarge=0\r\n");
  // An empty size stays empty at the next start.
  EXPECT_EQ(OpenWindow().txtSize->text(), QString());
}

TEST_F(WindowSettings, ReadOnlyFileIsLeftAloneWithoutAWord) {
  const std::string text = "[Main]\nSize=640\nQuality=90\nReadBMP=1\nWriteBMP=0\n";
  WriteSettings(text);
  ::chmod(SettingsPath().c_str(), 0444);
  TfrmMain& w = OpenWindow();
  w.txtSize->setText(QStringLiteral("100"));
  CloseWindow(); // the fake message boxes fail the test on any box
  EXPECT_EQ(ReadSettings(), text);
  TfrmMain& again = OpenWindow();
  EXPECT_EQ(again.txtSize->text(), QStringLiteral("640"));
  EXPECT_EQ(again.txtQuality->text(), QStringLiteral("90"));
  EXPECT_TRUE(again.cbReadBMP->isChecked());
}

TEST_F(WindowSettings, YesNoValuesAreIntegers) {
  const struct {
    const char* Value;
    bool Checked;
  } cases[] = {{"1", true},   {"2", true},     {"-1", true},   {"0x1", true},
               {"$10", true}, {"X1F", true},   {" +7", true},  {"0", false},
               {"", false},   {"true", false}, {"yes", false}, {"1a", false},
               {"0x", false}, {"-0", false},   {"1 ", true},   {"99999999999", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("[") + c.Value + "]");
    WriteSettings(std::string("[Main]\nReadBMP=") + c.Value + "\n");
    EXPECT_EQ(ReadINIBool(u"Main", u"ReadBMP", false), c.Checked);
    // A value that is no integer gives the default, whatever it is.
    const bool integer = c.Checked || c.Value == std::string("0") || c.Value == std::string("-0");
    EXPECT_EQ(ReadINIBool(u"Main", u"ReadBMP", true), integer ? c.Checked : true);
  }
  EXPECT_TRUE(ReadINIBool(u"Main", u"Missing", true));
  WriteSettings("[Main]\nReadBMP=$10\n");
  EXPECT_TRUE(OpenWindow().cbReadBMP->isChecked());
  CloseWindow();

  // The options' menu items are read and written the same way.
  WriteSettings("[Main]\nStripMetadata=-1\nNoEnlarge=yes\n");
  TfrmMain& w = OpenWindow();
  EXPECT_TRUE(w.mnuMainOptionsStrip->isChecked());
  EXPECT_FALSE(w.mnuMainOptionsNoEnlarge->isChecked());
  w.mnuMainOptionsNoEnlarge->trigger();
  w.mnuMainOptionsStrip->trigger();
  CloseWindow();
  EXPECT_EQ(ReadSettings(), "[Main]\nStripMetadata=0\nNoEnlarge=1\nSize=1920\nQuality=80\n"
                            "ReadBMP=0\nWriteBMP=0\n");
}

} // namespace
} // namespace quintaro
