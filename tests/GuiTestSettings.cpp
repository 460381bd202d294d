// SPDX-License-Identifier: GPL-3.0-or-later
// Tests of the settings file as the window loads it at start and saves it at the end.
#include "platform/Files.h"
#include "tests/GuiTestUtil.h"
#include "toolz/Toolz.h"
#include <QCheckBox>
#include <QMenu>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace quintaro {
namespace {

using test::TWindowTest;
using test::Utf8;

// The fixture adds nothing; the base fixture removes the settings file before each test and again
// afterwards.
class WindowSettings : public TWindowTest {};

TEST_F(WindowSettings, LiveBesideTheProgram) {
  // The name is the whole executable path with ".INI" appended in capitals, so the test program's
  // file is test_gui.INI beside it.
  EXPECT_EQ(SettingsFileName(), ExeFileName() + u".INI");
  EXPECT_TRUE(ExtractFileName(SettingsFileName()) == u"test_gui.INI");
}

// Sets an environment variable (or unsets it, for nullopt) and puts back the old value.
class TEnvironmentScope {
public:
  // The old value is copied into FOld before setenv runs, because the pointer getenv returns may
  // no longer be valid once the variable changes.
  TEnvironmentScope(const char* name, const std::optional<std::string>& value) : FName(name) {
    if (const char* old = std::getenv(name))
      FOld = old;
    if (value)
      setenv(name, value->c_str(), 1);
    else
      unsetenv(name);
  }
  // Restores the value saved at construction, or removes the variable if it had none, so each case
  // starts from the environment the test was given.
  ~TEnvironmentScope() {
    if (FOld)
      setenv(FName, FOld->c_str(), 1);
    else
      unsetenv(FName);
  }
  // A copy would restore the old value a second time when it is destroyed.
  TEnvironmentScope(const TEnvironmentScope&) = delete;
  TEnvironmentScope& operator=(const TEnvironmentScope&) = delete;

private:
  // Only the pointer is kept, so the name must outlive the scope; every caller passes a string
  // literal.
  const char* FName;
  std::optional<std::string> FOld;
};

TEST(SettingsLocation, BesideAWritableCopyElseInTheUsersConfigDirectory) {
  test::TTempDir dir;
  std::filesystem::create_directories(dir / "unpacked");
  const std::string home = dir / "home", config = dir / "config";
  const std::optional<std::string> unset;
  // Beside the executable when its directory can be written; otherwise XDG_CONFIG_HOME/quintaro,
  // with a trailing slash not doubled, and a missing directory counting as not writable. An unset,
  // empty or relative XDG_CONFIG_HOME gives HOME/.config/quintaro, with HOME's trailing slash
  // dropped. With neither variable set, the file falls back beside the executable even there.
  const struct {
    const char* What;
    std::string Exe;
    std::optional<std::string> ConfigHome, Home;
    std::string Settings;
  } cases[] = {
      {"unpacked in a home folder", dir / "unpacked/quintaro", config, home,
       dir / "unpacked/quintaro.INI"},
      {"installed", "/usr/bin/quintaro", config, home, config + "/quintaro/quintaro.INI"},
      {"installed, no XDG_CONFIG_HOME", "/usr/local/bin/quintaro", unset, home,
       home + "/.config/quintaro/quintaro.INI"},
      {"an empty XDG_CONFIG_HOME", "/usr/bin/quintaro", "", home + "/",
       home + "/.config/quintaro/quintaro.INI"},
      {"a relative XDG_CONFIG_HOME", "/usr/bin/quintaro", "config", home,
       home + "/.config/quintaro/quintaro.INI"},
      {"a directory that cannot be written", dir / "gone/quintaro", config + "/", home,
       config + "/quintaro/quintaro.INI"},
      {"no home at all", "/usr/bin/quintaro", unset, unset, "/usr/bin/quintaro.INI"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.What);
    // Both scopes end with each pass of the loop, in reverse order, so one case's variables never
    // leak into the next.
    TEnvironmentScope configHome("XDG_CONFIG_HOME", c.ConfigHome), homeScope("HOME", c.Home);
    EXPECT_EQ(ToUtf8(SettingsFileFor(test::U16(c.Exe))), c.Settings);
  }
}

// What writing does before it writes into the configuration directory.
TEST(SettingsLocation, ConfigDirectoryIsMadeWhenNeededForTheUserAlone) {
  test::TTempDir dir;
  const std::string made = dir / "config/quintaro";
  // Both missing levels are made, config and quintaro under it, and each must come out with mode
  // 0700 exactly.
  EXPECT_TRUE(ForceDirectories(test::U16(made)));
  for (const std::string& level : {dir / "config", made}) {
    struct stat info {};
    ASSERT_EQ(::stat(level.c_str(), &info), 0) << level;
    EXPECT_EQ(info.st_mode & 0777, 0700u) << level;
  }
  // A path that already exists, here with a trailing separator, still counts as success.
  EXPECT_TRUE(ForceDirectories(test::U16(made + "/"))); // already there
  test::WriteFileBytes(dir / "file", {});
  // A regular file standing where a directory level should be makes the call fail.
  EXPECT_FALSE(ForceDirectories(test::U16(dir / "file/quintaro"))); // a file in the way
}

// A user cannot write in a directory of mode 0555; root can, so this needs an ordinary user.
TEST(SettingsLocation, ReadOnlyDirectoryKeepsAFileThatIsThere) {
  if (geteuid() == 0)
    GTEST_SKIP() << "root may write in every directory";
  test::TTempDir dir;
  std::filesystem::create_directories(dir / "ro");
  const std::u16string exe = test::U16(dir / "ro/quintaro");
  TEnvironmentScope configHome("XDG_CONFIG_HOME", dir / "config");
  ::chmod((dir / "ro").c_str(), 0555);
  EXPECT_EQ(ToUtf8(SettingsFileFor(exe)), dir / "config/quintaro/quintaro.INI");
  ::chmod((dir / "ro").c_str(), 0755);
  // Writing the file needs the directory writable again, so it goes back to 0755 first and then to
  // 0555.
  test::WriteFileBytes(dir / "ro/quintaro.INI", {});
  ::chmod((dir / "ro").c_str(), 0555);
  // Once the file exists it is used in place, even though its directory is read-only.
  EXPECT_EQ(ToUtf8(SettingsFileFor(exe)), dir / "ro/quintaro.INI");
  ::chmod((dir / "ro").c_str(), 0755);
}

TEST_F(WindowSettings, FirstRunProposesTheLargerSideOfTheDesktop) {
  // The proposed size is the larger side of the desktop, so landscape and portrait both give 1920.
  for (const auto& [width, height] : {std::pair{1920, 1080}, {1080, 1920}}) {
    SCOPED_TRACE(std::to_string(width) + " x " + std::to_string(height));
    test::TFakeScreen screen(width, height);
    Services.Use(&screen);
    TfrmMain& w = OpenWindow();
    EXPECT_EQ(w.txtSize->text(), QStringLiteral("1920"));
    EXPECT_EQ(w.txtQuality->text(), QStringLiteral("80"));
    EXPECT_FALSE(w.cbReadBMP->isChecked());
    EXPECT_FALSE(w.cbWriteBMP->isChecked());
    // A source directory is set, yet the saved text below has no key for it: directories are not
    // written.
    w.txtSourceDirectory->setText(QStringLiteral("/tmp"));
    CloseWindow();
    // A new file gets "\n" line ends and a fixed key order under [Main].
    EXPECT_EQ(ReadSettings(),
              "[Main]\nSize=1920\nQuality=80\nReadBMP=0\nWriteBMP=0\nStripMetadata=0\nNoEnlarge=0\n"
              "KeepDates=0\nIncludeSubfolders=0\nWriteFormat=JPEG\n");
    // Removing the file makes the next orientation a first run again.
    RemoveSettings();
  }
  // A screen that cannot be asked gives 0.
  test::TFailingScreen failing;
  // The failing screen gives a desktop size of 0, which then becomes the proposed size.
  Services.Use(&failing);
  EXPECT_EQ(OpenWindow().txtSize->text(), QStringLiteral("0"));
}

TEST_F(WindowSettings, ComeBackVerbatimAndLeaveTheRestOfTheFile) {
  // The file mixes a comment, CRLF line ends, another section with its own Size, the section name
  // in other case, a spaced key and a quoted value with a trailing blank.
  WriteSettings("; mine\r\n[other]\r\nSize=1\r\n[MAIN]\r\nquality = \"abc\" \r\nWriteBMP=$10\r\n");
  TfrmMain& w = OpenWindow();
  // Size under [other] is not read, because only the Main section counts.
  EXPECT_EQ(w.txtSize->text(), QStringLiteral("1920")); // missing key: the default
  // The section and key match whatever their case, and the quotes and surrounding blanks are
  // stripped.
  EXPECT_EQ(w.txtQuality->text(), QStringLiteral("abc"));
  EXPECT_FALSE(w.cbReadBMP->isChecked());
  // "$10" is hexadecimal for 16, which is not zero, so the box is checked.
  EXPECT_TRUE(w.cbWriteBMP->isChecked());
  EXPECT_EQ(w.txtSourceDirectory->text(), QString()); // directories are not remembered
  w.txtSize->clear();
  w.cbReadBMP->setChecked(true);
  w.cbWriteBMP->setChecked(false);
  CloseWindow();
  // Existing keys are rewritten in place, keeping the file's spelling "quality" and its CRLF ends;
  // missing keys are appended to that same section; [other] and the comment are left untouched; an
  // empty size is saved as "Size=".
  EXPECT_EQ(ReadSettings(), "; mine\r\n[other]\r\nSize=1\r\n[MAIN]\r\nquality=abc\r\nWriteBMP=0\r\n"
                            "Size=\r\nReadBMP=1\r\nStripMetadata=0\r\nNoEnlarge=0\r\n"
                            "KeepDates=0\r\nIncludeSubfolders=0\r\nWriteFormat=JPEG\r\n");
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
  // The file is unchanged byte for byte, so the size of 100 set above was never saved.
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

  // The options' menu items are read and written the same way, each under its own key.
  WriteSettings("[Main]\nStripMetadata=-1\nNoEnlarge=yes\nKeepDates=0x1\nIncludeSubfolders=on\n");
  TfrmMain& w = OpenWindow();
  EXPECT_TRUE(w.mnuMainOptionsStrip->isChecked());
  EXPECT_FALSE(w.mnuMainOptionsNoEnlarge->isChecked());
  EXPECT_TRUE(w.mnuMainOptionsKeepDates->isChecked());
  EXPECT_FALSE(w.mnuMainOptionsSubfolders->isChecked());
  // trigger flips each checkable item: NoEnlarge becomes on, Strip off, Subfolders on; KeepDates
  // stays on.
  w.mnuMainOptionsNoEnlarge->trigger();
  w.mnuMainOptionsStrip->trigger();
  w.mnuMainOptionsSubfolders->trigger();
  CloseWindow();
  // Keys keep their order in the file and the missing ones are appended; KeepDates, read from
  // "0x1", is saved as "1".
  EXPECT_EQ(ReadSettings(), "[Main]\nStripMetadata=0\nNoEnlarge=1\nKeepDates=1\n"
                            "IncludeSubfolders=1\nSize=1920\nQuality=80\nReadBMP=0\nWriteBMP=0\n"
                            "WriteFormat=JPEG\n");
  WriteSettings("[Main]\nKeepDates=0\nIncludeSubfolders=$10\n");
  TfrmMain& again = OpenWindow();
  EXPECT_FALSE(again.mnuMainOptionsKeepDates->isChecked());
  EXPECT_TRUE(again.mnuMainOptionsSubfolders->isChecked());
}

TEST_F(WindowSettings, WriteFormatIsOneRadioItemAndUnknownValuesAreJPEG) {
  const struct {
    const char* Value; // nullptr: no key
    TWriteFormat Format;
    const char* Saved;
  } cases[] = {{"WEBP", TWriteFormat::WebP, "WEBP"}, {"avif", TWriteFormat::AVIF, "AVIF"},
               {"PNG", TWriteFormat::PNG, "PNG"},    {"JPEG", TWriteFormat::JPEG, "JPEG"},
               {"gif", TWriteFormat::JPEG, "JPEG"},  {"BMP", TWriteFormat::JPEG, "JPEG"},
               {"", TWriteFormat::JPEG, "JPEG"},     {nullptr, TWriteFormat::JPEG, "JPEG"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Value ? c.Value : "(none)");
    // The known names match whatever their case and are saved in capitals; unknown names, empty
    // text and a missing key all give JPEG.
    WriteSettings(c.Value ? std::string("[Main]\nWriteFormat=") + c.Value + "\n" : "[Main]\n");
    TfrmMain& w = OpenWindow();
    const QAction* items[] = {w.mnuMainOptionsWriteJPEG, w.mnuMainOptionsWriteWebP,
                              w.mnuMainOptionsWriteAVIF, w.mnuMainOptionsWritePNG};
    int checked = 0;
    for (const QAction* item : items)
      checked += item->isChecked();
    // Exactly one of the four items is checked, whatever the file held.
    EXPECT_EQ(checked, 1);
    EXPECT_EQ(w.Entries().WriteFormat, c.Format);
    CloseWindow();
    EXPECT_NE(ReadSettings().find(std::string("WriteFormat=") + c.Saved + "\n"), std::string::npos)
        << ReadSettings();
  }
  // Choosing an item unchecks the others; the BMP box still wins in the batch's entries.
  TfrmMain& w = OpenWindow();
  w.mnuMainOptionsWriteAVIF->trigger();
  EXPECT_FALSE(w.mnuMainOptionsWriteJPEG->isChecked());
  EXPECT_EQ(w.Entries().WriteFormat, TWriteFormat::AVIF);
  w.cbWriteBMP->setChecked(true);
  // A checked BMP box makes the result BMP even though the menu still says AVIF.
  EXPECT_EQ(ResultFormat(w.Entries()), TWriteFormat::BMP);
  EXPECT_EQ(w.mnuMainOptionsWriteAs->title(), QStringLiteral("&Write as"));
  CloseWindow();
}

} // namespace
} // namespace quintaro
