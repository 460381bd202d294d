// SPDX-License-Identifier: GPL-3.0-or-later
// The toolkit's translations and the session's signals.
#include "app/DesktopSession.h"
#include "app/Main.h"
#include "toolz/Toolz.h"
#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QSocketNotifier>
#include <QTranslator>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace quintaro {

namespace {

// Qt 6 asks for the standard buttons' texts (Yes, No, OK, Cancel) under "QPlatformTheme", where
// Debian's catalogue still keeps them under "QDialogButtonBox": look there too.
class TToolkitTranslator final : public QTranslator {
public:
  using QTranslator::QTranslator;
  QString translate(const char* context, const char* source, const char* disambiguation,
                    int n) const override {
    QString text = QTranslator::translate(context, source, disambiguation, n);
    if (text.isEmpty() && qstrcmp(context, "QPlatformTheme") == 0)
      text = QTranslator::translate("QDialogButtonBox", source, disambiguation, n);
    return text;
  }
};

} // namespace

QStringList OwnCatalogueFolders(const QString& programFolder) {
  return {programFolder + QStringLiteral("/translations"),
          programFolder + QStringLiteral("/../share/quintaro/translations")};
}

void InstallToolkitTranslations(QObject* parent, const QString& programFolder) {
  if (!IsSwedish())
    return;
  const QLocale swedish(QLocale::Swedish, QLocale::Sweden);
  auto* translator = new TToolkitTranslator(parent);
  if (translator->load(swedish, QStringLiteral("qt"), QStringLiteral("_"),
                       QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
    QCoreApplication::installTranslator(translator);
  else
    delete translator;
  // Installed last, so asked first: its few texts fill what Qt's catalogue leaves English.
  const QString folder =
      programFolder.isEmpty() ? QCoreApplication::applicationDirPath() : programFolder;
  for (const QString& where : OwnCatalogueFolders(folder)) {
    auto* own = new QTranslator(parent);
    if (own->load(swedish, QStringLiteral("quintaro_qt"), QStringLiteral("_"), where)) {
      QCoreApplication::installTranslator(own);
      break;
    }
    delete own;
  }
}

namespace {

// The self-pipe: the handler only writes a byte; the GUI thread reads it and acts.
int SignalPipe[2] = {-1, -1};

extern "C" void OnSessionSignal(int) {
  const int saved = errno;
  const char byte = 1;
  [[maybe_unused]] const auto written = write(SignalPipe[1], &byte, 1);
  errno = saved;
}

} // namespace

void HandleSessionSignals(TfrmMain& window) {
  std::signal(SIGXFSZ, SIG_IGN);
  if (SignalPipe[0] < 0 && pipe2(SignalPipe, O_CLOEXEC | O_NONBLOCK) != 0)
    return;
  auto* notifier = new QSocketNotifier(SignalPipe[0], QSocketNotifier::Read, &window);
  QObject::connect(notifier, &QSocketNotifier::activated, &window, [&window] {
    char bytes[16];
    while (read(SignalPipe[0], bytes, sizeof bytes) > 0) {
    }
    window.StopForSignal();
  });
  struct sigaction action {};
  action.sa_handler = OnSessionSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (const int signal : {SIGTERM, SIGHUP})
    sigaction(signal, &action, nullptr);
}

} // namespace quintaro
