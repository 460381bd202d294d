// SPDX-License-Identifier: GPL-3.0-or-later
// Tests of the real dialogs behind the seams (Qt message boxes and the folder dialog) and of the
// browse buttons with a scripted folder dialog.
#include "app/BrowseToolz.h"
#include "platform/qt/QtServices.h"
#include "tests/GuiTestUtil.h"
#include "toolz/Toolz.h"
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QToolButton>

namespace quintaro {
namespace {

using test::TTempDir;
using test::TWindowTest;
using test::Utf8;

// The four boxes as the Qt side shows them: icon, buttons, default, caption, owner, answer.
TEST(QtMessageBoxes, ShowTheStyleAndGiveTheAnswer) {
  // The English command line makes the captions below come out as Information, Error and Confirm.
  test::TLocaleScope locale("en_US.UTF-8");
  test::TCommandLineScope commandLine({u"/ENGLISH"});
  QWidget owner;
  owner.show();
  // The message functions take this handle, and each box is expected to report owner as its parent
  // through it.
  const HWND handle = RegisterWindow(&owner);
  const struct {
    const char* Name;
    std::function<bool()> Show;
    QMessageBox::Icon Icon;
    QMessageBox::StandardButtons Buttons;
    const char* Text;
    const char* Caption;
    QMessageBox::StandardButton Press; // NoButton: Enter, the default button
    bool Result;
  } cases[] = {
      {"information",
       [&] {
         // The markup must come back verbatim, because every box is expected to use PlainText
         // format.
         MsgInformation(handle, u"Done <b>now</b>");
         return true;
       },
       QMessageBox::Information, QMessageBox::Ok, "Done <b>now</b>", "Information",
       QMessageBox::NoButton, true},
      {"error",
       [&] {
         // An empty error text stays empty, whereas the empty confirm case below expects the text
         // Continue? instead.
         MsgError(handle, u"");
         return true;
       },
       QMessageBox::Critical, QMessageBox::Ok, "", "Error", QMessageBox::NoButton, true},
      {"about",
       [&] {
         // The expected values show that the first string is the body and the second the caption.
         MsgAbout(handle, u"Credit", u"About Quintaro 1.42");
         return true;
       },
       QMessageBox::Information, QMessageBox::Ok, "Credit", "About Quintaro 1.42",
       QMessageBox::NoButton, true},
      {"confirm, Enter", [&] { return MsgConfirm(handle, u""); }, QMessageBox::Question,
       QMessageBox::Yes | QMessageBox::No, "Continue?", "Confirm", QMessageBox::NoButton, true},
      {"confirm, No", [&] { return MsgConfirm(handle, u"Sure?"); }, QMessageBox::Question,
       QMessageBox::Yes | QMessageBox::No, "Sure?", "Confirm", QMessageBox::No, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    bool seen = false;
    // The handler is set up before Show runs, since the box is modal and Show only returns once
    // the handler closes it.
    test::WhenModalOpens<QMessageBox>([&](QMessageBox* box) {
      seen = true;
      EXPECT_EQ(box->icon(), c.Icon);
      EXPECT_EQ(box->standardButtons(), c.Buttons);
      // Yes is the default on Yes/No boxes and Ok otherwise, so Enter on the first confirm case
      // answers true.
      EXPECT_EQ(box->defaultButton(),
                box->button(c.Buttons & QMessageBox::Yes ? QMessageBox::Yes : QMessageBox::Ok));
      EXPECT_EQ(Utf8(box->text()), c.Text);
      EXPECT_EQ(box->textFormat(), Qt::PlainText);
      EXPECT_EQ(Utf8(box->windowTitle()), c.Caption);
      EXPECT_EQ(box->parentWidget(), &owner);
      EXPECT_EQ(box->windowModality(), Qt::WindowModal);
      if (c.Press == QMessageBox::NoButton)
        QTest::keyClick(box, Qt::Key_Return);
      else
        box->button(c.Press)->click();
    });
    EXPECT_EQ(c.Show(), c.Result);
    // seen proves the box really opened rather than the function answering without one.
    EXPECT_TRUE(seen);
  }
  // Escape on a Yes/No box answers No.
  test::WhenModalOpens<QMessageBox>([](QMessageBox* box) { QTest::keyClick(box, Qt::Key_Escape); });
  // The Win32-style flags and return codes go through the same Qt box; Escape there must give
  // IDNO.
  EXPECT_EQ(TQtMessageBoxes().MessageBox(handle, u"x", u"y", MB_YESNO | MB_ICONQUESTION), IDNO);
  UnregisterWindow(handle);
}

TEST(QtFolderPicker, OpensOnTheStartDirectoryCentredAndGivesTheChoice) {
  TTempDir dir;
  std::filesystem::create_directory(dir / "Photos");
  // The start folder is a subfolder, so the dialog can be checked for opening in its parent with
  // the subfolder preselected.
  const QString photos = QString::fromStdString(dir / "Photos");
  QWidget owner;
  owner.show();
  const HWND handle = RegisterWindow(&owner);
  TQtFolderPicker picker;

  bool seen = false;
  test::WhenModalOpens<QFileDialog>([&](QFileDialog* dialog) {
    seen = true;
    EXPECT_EQ(Utf8(dialog->windowTitle()), "Bläddra:");
    EXPECT_EQ(dialog->fileMode(), QFileDialog::Directory);
    EXPECT_TRUE(dialog->testOption(QFileDialog::ShowDirsOnly));
    EXPECT_FALSE(dialog->testOption(QFileDialog::ReadOnly));
    const auto* newFolder = dialog->findChild<QToolButton*>(QStringLiteral("newFolderButton"));
    ASSERT_NE(newFolder, nullptr);
    EXPECT_TRUE(newFolder->isVisible());
    // The dialog opens in the start folder's parent, not inside the start folder.
    EXPECT_EQ(dialog->directory().absolutePath(), QString::fromStdString(dir.Path().string()));
    EXPECT_EQ(dialog->selectedFiles(), QStringList{photos});
    // The centre is compared with the owner's screen, allowing one pixel for rounding of odd
    // sizes.
    const QRect screen = owner.screen()->geometry();
    EXPECT_LE(std::abs(dialog->frameGeometry().center().x() - screen.center().x()), 1);
    EXPECT_LE(std::abs(dialog->frameGeometry().center().y() - screen.center().y()), 1);
    static_cast<QDialog*>(dialog)->accept(); // as the Choose button does
  });
  std::u16string chosen;
  EXPECT_TRUE(picker.PickFolder(handle, u"Bläddra:", FromQString(photos), chosen));
  EXPECT_TRUE(seen);
  EXPECT_EQ(chosen, FromQString(photos));

  // A start that is no directory is ignored; Cancel gives false.
  seen = false;
  test::WhenModalOpens<QFileDialog>([&](QFileDialog* dialog) {
    seen = true;
    // A start folder that does not exist must not become the dialog's directory.
    EXPECT_NE(dialog->directory().absolutePath(), QString::fromStdString(dir / "missing"));
    dialog->reject();
  });
  // The sentinel shows that a cancelled pick leaves the output string untouched.
  chosen = u"untouched";
  // A zero handle tests the picker with no registered owner.
  EXPECT_FALSE(picker.PickFolder(0, u"Browse:", FromQString(photos + "/missing"), chosen));
  EXPECT_TRUE(seen);
  EXPECT_EQ(chosen, u"untouched");
  UnregisterWindow(handle);
}

// The fixture supplies OpenWindow, CloseWindow and the scripted Picker used below.
class WindowBrowse : public TWindowTest {};

TEST_F(WindowBrowse, ButtonsPutTheChoiceInTheirBoxWithOneSeparator) {
  TTempDir dir;
  const std::u16string photos = dir.U16();
  const struct {
    bool Source;
    std::u16string Before;
    std::optional<std::u16string> Answer;
    std::u16string After;
  } cases[] = {
      {true, photos, std::nullopt, photos + u"/"}, // cancelled: the old text with a separator
      {false, u"", std::nullopt, u""},             // an empty box stays empty
      {true, photos + u"/", u"/tmp/out", u"/tmp/out/"},
      {false, u"/nowhere", u"/", u"/"}, // the root keeps its single separator
      {true, u"/nowhere", std::nullopt, u"/nowhere/"},
  };
  // Each language reopens the window with its own command line, and the picker title is expected
  // to follow it.
  for (const auto& language : {std::pair<std::u16string, std::u16string>{u"/ENGLISH", u"Browse:"},
                               {u"/SWEDISH", u"Bläddra:"}}) {
    TfrmMain& w = OpenWindow({language.first});
    for (const auto& c : cases) {
      SCOPED_TRACE(ToUtf8(language.first + u" " + c.Before));
      QLineEdit* box = c.Source ? w.txtSourceDirectory : w.txtDestinationDirectory;
      box->setText(ToQString(c.Before));
      // The planned answer is what the scripted picker returns; nullopt stands for Cancel.
      Picker.Plan(c.Answer);
      QTest::mouseClick(c.Source ? w.btnSourceDirectoryBrowse : w.btnDestinationDirectoryBrowse,
                        Qt::LeftButton);
      // Exactly one picker call per click, so a button that opened the picker twice would fail
      // here.
      ASSERT_EQ(Picker.Calls.size(), 1u);
      EXPECT_EQ(Picker.Calls[0].Title, language.second);
      // The picker starts from the box text as it was, before any separator is added.
      EXPECT_EQ(Picker.Calls[0].Start, c.Before);
      // Clearing keeps the call count at zero for the next case.
      Picker.Calls.clear();
      EXPECT_EQ(FromQString(box->text()), c.After);
    }
    // The window is closed so the next language opens a fresh one.
    CloseWindow();
  }
}

} // namespace
} // namespace quintaro
