// SPDX-License-Identifier: GPL-3.0-or-later
// Helpers of the window tests: a scripted folder dialog, a hook on message boxes, actions on the
// next modal dialog, and a fixture that opens the main window as the program does.
#pragma once
#include "app/INIToolz.h"
#include "app/Main.h"
#include "platform/Text.h"
#include "tests/FakeServices.h"
#include "tests/TestUtil.h"
#include <QApplication>
#include <QTest>
#include <QTimer>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

namespace quintaro::test {

// Records every folder dialog and answers from a script: a path for a choice, nullopt for Cancel.
// A dialog beyond the script fails the test and cancels.
class TFakeFolderPicker final : public IFolderPicker {
public:
  struct TCall {
    HWND Owner;
    std::u16string Title, Start;
  };
  void Plan(std::optional<std::u16string> answer) { FAnswers.push_back(std::move(answer)); }
  bool PickFolder(HWND owner, const std::u16string& title, const std::u16string& start,
                  std::u16string& chosen) override {
    Calls.push_back({owner, title, start});
    if (FAnswers.empty()) {
      ADD_FAILURE() << "unexpected folder dialog, started at " << ToUtf8(start);
      return false;
    }
    const auto answer = FAnswers.front();
    FAnswers.pop_front();
    if (!answer)
      return false;
    chosen = *answer;
    return true;
  }
  std::vector<TCall> Calls;

private:
  std::deque<std::optional<std::u16string>> FAnswers;
};

// Message boxes answered by a TFakeMessageBoxes, with something to do while each box is open.
class THookedMessageBoxes final : public IMessageBoxes {
public:
  explicit THookedMessageBoxes(TFakeMessageBoxes& inner) : FInner(inner) {}
  int MessageBox(HWND owner, const std::u16string& text, const std::u16string& caption,
                 unsigned style) override {
    if (WhileOpen)
      WhileOpen(text, caption);
    return FInner.MessageBox(owner, text, caption, style);
  }
  std::function<void(const std::u16string& text, const std::u16string& caption)> WhileOpen;

private:
  TFakeMessageBoxes& FInner;
};

// Runs Action on the next modal dialog as soon as it is open (the dialog's own event loop runs
// the check), so that a test can look at a real dialog and close it.
template <typename TDialog> void WhenModalOpens(std::function<void(TDialog*)> action) {
  auto* timer = new QTimer;
  timer->setInterval(5);
  QObject::connect(timer, &QTimer::timeout, [timer, action] {
    auto* dialog = qobject_cast<TDialog*>(QApplication::activeModalWidget());
    if (!dialog || !dialog->isVisible())
      return;
    timer->stop();
    timer->deleteLater();
    action(dialog);
  });
  timer->start();
}

inline std::string Utf8(const QString& text) {
  return text.toStdString();
}

// Opens the main window the way the program starts it: the design title, the language switches
// given, a 1920 x 1080 desktop, an English locale, scripted message boxes and folder dialogs, and
// no settings file beside the test program (nor one left behind).
class TWindowTest : public ::testing::Test {
protected:
  TWindowTest() {
    Services.Use(&Boxes).Use(&Screen).Use(&Picker);
    RemoveSettings();
  }
  ~TWindowTest() override {
    CloseWindow();
    RemoveSettings();
  }

  static std::string SettingsPath() { return ToUtf8(SettingsFileName()); }
  static void RemoveSettings() {
    std::error_code ec;
    std::filesystem::permissions(SettingsPath(), std::filesystem::perms::owner_write,
                                 std::filesystem::perm_options::add, ec);
    std::filesystem::remove(SettingsPath(), ec);
  }

  static void WriteSettings(const std::string& text) {
    WriteFileBytes(SettingsPath(), {text.begin(), text.end()});
  }
  static std::string ReadSettings() {
    const auto bytes = ReadFileBytes(SettingsPath());
    return {bytes.begin(), bytes.end()};
  }

  TfrmMain& OpenWindow(std::vector<std::u16string> arguments = {u"/ENGLISH"}) {
    CommandLine.emplace(std::move(arguments));
    SetApplicationTitle(DesignTitle);
    Window = std::make_unique<TfrmMain>();
    Window->show();
    QApplication::setActiveWindow(Window.get());
    EXPECT_TRUE(QTest::qWaitForWindowActive(Window.get()));
    return *Window;
  }
  // Destroys the window, which saves the settings.
  void CloseWindow() { Window.reset(); }

  TLocaleScope Locale{"en_US.UTF-8"};
  TFakeMessageBoxes Boxes;
  TFakeScreen Screen{1920, 1080};
  TFakeFolderPicker Picker;
  TServicesScope Services;
  std::optional<TCommandLineScope> CommandLine;
  std::unique_ptr<TfrmMain> Window;
};

} // namespace quintaro::test
