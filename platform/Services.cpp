// The registry of platform services, with the answers given when no display is there.
#include "platform/Services.h"

namespace quintaro {

namespace {

class TNoMessageBoxes final : public IMessageBoxes {
public:
  int MessageBox(HWND, const std::u16string&, const std::u16string&, unsigned) override {
    return 0;
  }
};

class TNoScreen final : public IScreen {
public:
  int DesktopWidth() override { return 0; }
  int DesktopHeight() override { return 0; }
  int BitsPerPixel() override { return 24; }
};

class TNoCursor final : public ICursor {
public:
  void SetBusy(bool) override {}
};

class TNoFolderPicker final : public IFolderPicker {
public:
  bool PickFolder(HWND, const std::u16string&, const std::u16string&, std::u16string&) override {
    return false;
  }
};

TNoMessageBoxes NoMessageBoxes;
TNoScreen NoScreen;
TNoCursor NoCursor;
TNoFolderPicker NoFolderPicker;

} // namespace

TServices& Services() {
  static TServices services{&NoMessageBoxes, &NoScreen, &NoCursor, &NoFolderPicker};
  return services;
}

} // namespace quintaro
