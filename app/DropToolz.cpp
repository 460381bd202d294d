// SPDX-License-Identifier: GPL-3.0-or-later
// Folders dropped on the main window: on a directory box they fill that box, elsewhere on the
// window the source box; a dropped file stands for the folder it is in.
#include "app/DropToolz.h"
#include "platform/qt/QtServices.h"
#include "toolz/Toolz.h"
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QLineEdit>
#include <QMimeData>
#include <QUrl>

namespace quintaro {

namespace {

// Watches the window and the two boxes. Qt hands a drag to the widget under the pointer that takes
// drops, else to the nearest such parent: the boxes take drops themselves, so a drag over any other
// control reaches the window.
class TFolderDropFilter final : public QObject {
public:
  TFolderDropFilter(QWidget* window, QLineEdit* source, QLineEdit* destination)
      : QObject(window), FSource(source), FDestination(destination) {}

protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    const QEvent::Type type = event->type();
    if (type != QEvent::DragEnter && type != QEvent::DragMove && type != QEvent::Drop)
      return false;
    auto* drop = static_cast<QDropEvent*>(event); // a drag enter or move is a drop event too
    if (!drop->mimeData()->hasUrls())
      return false; // text: the box's own handling
    QLineEdit* box = watched == FDestination ? FDestination : FSource;
    const QString folder = DroppedFolder(*drop->mimeData());
    if (folder.isEmpty() || !box->isEnabled()) {
      // Eaten as well: a box would otherwise paste the URL as text.
      drop->ignore();
      return true;
    }
    drop->setDropAction(Qt::CopyAction);
    drop->accept();
    if (type == QEvent::Drop)
      box->setText(folder);
    return true;
  }

private:
  QLineEdit* FSource;
  QLineEdit* FDestination;
};

} // namespace

QString DroppedFolder(const QMimeData& data) {
  for (const QUrl& url : data.urls()) {
    if (!url.isLocalFile())
      continue;
    const QFileInfo info(url.toLocalFile());
    if (!info.exists())
      continue;
    const QString folder = info.isDir() ? info.filePath() : info.absolutePath();
    return ToQString(WithTrailingBackslash(FromQString(folder)));
  }
  return QString();
}

void AcceptFolderDrops(QWidget* window, QLineEdit* source, QLineEdit* destination) {
  auto* filter = new TFolderDropFilter(window, source, destination);
  window->setAcceptDrops(true);
  for (QWidget* watched :
       {window, static_cast<QWidget*>(source), static_cast<QWidget*>(destination)})
    watched->installEventFilter(filter);
}

} // namespace quintaro
