// What the program takes from the desktop session it runs in: the toolkit's own translations
// in the window's language, and the signals of a logout or a kill.
#pragma once

class QObject;

namespace quintaro {

class TfrmMain;

// Loads Qt's own translations (message box buttons, the folder dialog) for a Swedish window, from
// Qt's translations path; an English window keeps the toolkit's English. The translator lives as
// long as Parent.
void InstallToolkitTranslations(QObject* parent);

// SIGTERM and SIGHUP stop a running batch (its temporary files go), then close the window, which
// saves the settings; SIGXFSZ is ignored, so that a write past the file-size limit fails that
// one photo instead of ending the program.
void HandleSessionSignals(TfrmMain& window);

} // namespace quintaro
