// SPDX-License-Identifier: GPL-3.0-or-later
// The folder picker behind the browse buttons.
#include "app/BrowseToolz.h"
#include "platform/Services.h"
#include "toolz/Toolz.h"

namespace quintaro {

std::u16string BrowseForDirectory(const std::u16string& directory) {
  std::u16string start = directory;
  const std::u16string title = LangText(IsSwedish(), u"Bläddra:", u"Browse:");
  // No owner: the dialog is modal to the whole application and finds the main window's screen
  // itself.
  std::u16string chosen;
  IFolderPicker* picker = Services().FolderPicker;
  if (picker && picker->PickFolder(0, title, start, chosen))
    return WithTrailingBackslash(chosen);
  return WithTrailingBackslash(directory);
}

} // namespace quintaro
