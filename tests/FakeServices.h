// SPDX-License-Identifier: GPL-3.0-or-later
// Fakes for the platform seams: scripted message boxes, a screen of a chosen size, and scopes that
// set the services, the command line and the user's locale for one test and put them back after.
#pragma once
#include "platform/CommandLine.h"
#include "platform/Locale.h"
#include "platform/Services.h"
#include "platform/Text.h"
#include <cstdlib>
#include <deque>
#include <gtest/gtest.h>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace quintaro::test {

struct TShownBox {
  HWND Owner = 0;
  std::u16string Text;
  std::u16string Caption;
  unsigned Style = 0;
};

// Records every box and answers from a script, in order. A box beyond the script fails the test
// and answers 0, as when no box could be shown.
class TFakeMessageBoxes final : public IMessageBoxes {
public:
  explicit TFakeMessageBoxes(std::vector<int> answers = {})
      : FAnswers(answers.begin(), answers.end()) {}

  void Plan(int answer) { FAnswers.push_back(answer); }
  bool AllAnswered() const { return FAnswers.empty(); }

  int MessageBox(HWND owner, const std::u16string& text, const std::u16string& caption,
                 unsigned style) override {
    Boxes.push_back({owner, text, caption, style});
    if (FAnswers.empty()) {
      ADD_FAILURE() << "unexpected message box \"" << ToUtf8(caption) << "\": " << ToUtf8(text);
      return 0;
    }
    const int answer = FAnswers.front();
    FAnswers.pop_front();
    return answer;
  }

  std::vector<TShownBox> Boxes;

private:
  std::deque<int> FAnswers;
};

class TFakeScreen final : public IScreen {
public:
  TFakeScreen(int width, int height, int depth = 24)
      : FWidth(width), FHeight(height), FDepth(depth) {}
  int DesktopWidth() override { return FWidth; }
  int DesktopHeight() override { return FHeight; }
  int BitsPerPixel() override { return FDepth; }

private:
  int FWidth, FHeight, FDepth;
};

// A screen whose every question fails, as a display that went away would.
class TFailingScreen final : public IScreen {
public:
  int DesktopWidth() override { throw std::runtime_error("no display"); }
  int DesktopHeight() override { throw std::runtime_error("no display"); }
  int BitsPerPixel() override { throw std::runtime_error("no display"); }
};

// Replaces services for the life of the scope; what was installed before comes back at its end.
class TServicesScope {
public:
  TServicesScope() : FSaved(Services()) {}
  ~TServicesScope() { Services() = FSaved; }
  TServicesScope(const TServicesScope&) = delete;
  TServicesScope& operator=(const TServicesScope&) = delete;

  TServicesScope& Use(IMessageBoxes* boxes) {
    Services().MessageBoxes = boxes;
    return *this;
  }
  TServicesScope& Use(IScreen* screen) {
    Services().Screen = screen;
    return *this;
  }
  TServicesScope& Use(ICursor* cursor) {
    Services().Cursor = cursor;
    return *this;
  }
  TServicesScope& Use(IFolderPicker* picker) {
    Services().FolderPicker = picker;
    return *this;
  }
  TServicesScope& Use(ISystemColors* colors) {
    Services().SystemColors = colors;
    return *this;
  }

private:
  TServices FSaved;
};

// The arguments after the program name for the life of the scope; none again at its end.
class TCommandLineScope {
public:
  explicit TCommandLineScope(std::vector<std::u16string> arguments) {
    SetCommandLine(std::move(arguments));
  }
  ~TCommandLineScope() { SetCommandLine(std::vector<std::u16string>{}); }
  TCommandLineScope(const TCommandLineScope&) = delete;
  TCommandLineScope& operator=(const TCommandLineScope&) = delete;
};

// The user's locale for the life of the scope: LANG as given (nullptr unsets it), LC_MESSAGES and
// LC_ALL likewise, then the locale is read again. The environment comes back at the end.
class TLocaleScope {
public:
  explicit TLocaleScope(const char* lang, const char* messages = nullptr,
                        const char* all = nullptr) {
    Set("LANG", lang);
    Set("LC_MESSAGES", messages);
    Set("LC_ALL", all);
    ReloadLocale();
  }
  ~TLocaleScope() {
    for (auto it = FSaved.rbegin(); it != FSaved.rend(); ++it) {
      if (it->second)
        setenv(it->first.c_str(), it->second->c_str(), 1);
      else
        unsetenv(it->first.c_str());
    }
    ReloadLocale();
  }
  TLocaleScope(const TLocaleScope&) = delete;
  TLocaleScope& operator=(const TLocaleScope&) = delete;

private:
  void Set(const char* name, const char* value) {
    const char* old = std::getenv(name);
    FSaved.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
    if (value)
      setenv(name, value, 1);
    else
      unsetenv(name);
  }

  std::vector<std::pair<std::string, std::optional<std::string>>> FSaved;
};

} // namespace quintaro::test
