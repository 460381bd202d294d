// SPDX-License-Identifier: GPL-3.0-or-later
// What the program takes from the desktop session it runs in: the toolkit's own translations
// in the window's language, and the signals of a logout or a kill.
#pragma once

#include <QString>
#include <QStringList>

class QObject;

namespace quintaro {

class TfrmMain;

// Loads Qt's own translations (message box buttons, the folder dialog) for a Swedish window, from
// Qt's translations path, and after them our own catalogue of the folder dialog's texts that
// Qt's lacks (OwnCatalogueFolders of ProgramFolder, by default the program's own folder); an
// English window keeps the toolkit's English. The translators live as long as Parent.
void InstallToolkitTranslations(QObject* parent, const QString& programFolder = {});

// Where our own catalogue of toolkit texts is looked for, in this order: translations/ beside
// the program (a build tree) and share/quintaro/translations/ beside its bin/ (an install).
QStringList OwnCatalogueFolders(const QString& programFolder);

// SIGTERM and SIGHUP stop a running batch (its temporary files go), then close the window, which
// saves the settings; SIGXFSZ is ignored, so that a write past the file-size limit fails that
// one photo instead of ending the program.
void HandleSessionSignals(TfrmMain& window);

} // namespace quintaro
