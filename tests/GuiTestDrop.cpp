// SPDX-License-Identifier: GPL-3.0-or-later
// Tests of folders and files dropped on the main window, delivered the way a desktop delivers them:
// through the window's own handle, which finds the widget under the pointer.
#include "app/DropToolz.h"
#include "tests/GuiTestUtil.h"
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QPushButton>
#include <QUrl>
#include <QWindow>

namespace quintaro {
namespace {

using test::TWindowTest;
using test::Utf8;

// Dir is a fresh temporary directory for each test; the cases build their folders under it before
// OpenWindow, and the base fixture's destructor closes the window.
class WindowDrop : public TWindowTest {
protected:
  // Drags the URLs over the point of the widget and drops them there; true when the window took
  // the drop (and so said it would while the drag moved over it).
  bool Drop(QWidget* at, const QList<QUrl>& urls, const QString& text = QString()) {
    // Both events point at this stack object, so it must outlive both sendEvent calls; sendEvent
    // delivers synchronously, which makes that hold.
    QMimeData data;
    data.setUrls(urls);
    // A null text leaves URLs only; the remote case also passes its URL as text, so falling back
    // to the text cannot make the window take it either.
    if (!text.isNull())
      data.setText(text);
    // The events go to the QWindow, not to the widget, so Qt's own dispatch has to find the widget
    // under the point, as it does for a real desktop drop.
    QWindow* window = Window->windowHandle();
    const QPointF point = at->mapTo(Window.get(), at->rect().center());
    QDragEnterEvent enter(point.toPoint(), Qt::CopyAction | Qt::MoveAction | Qt::LinkAction, &data,
                          Qt::LeftButton, Qt::NoModifier);
    // The enter comes first, as on a desktop, so the widget under the point can say whether it
    // would take the drop before the drop arrives.
    QApplication::sendEvent(window, &enter);
    QDropEvent drop(point, Qt::CopyAction | Qt::MoveAction | Qt::LinkAction, &data, Qt::LeftButton,
                    Qt::NoModifier);
    QApplication::sendEvent(window, &drop);
    // Enter and drop must agree: a window that announced acceptance while dragging but then
    // refused the drop, or the reverse, fails here.
    EXPECT_EQ(enter.isAccepted(), drop.isAccepted());
    return drop.isAccepted();
  }

  // fromStdString reads the path as UTF-8, so a name such as "små bilder" reaches the URL intact.
  static QUrl Local(const std::string& path) {
    return QUrl::fromLocalFile(QString::fromStdString(path));
  }

  test::TTempDir Dir;
};

TEST_F(WindowDrop, FolderOrFileFillsTheBoxUnderItOrElseTheSourceBox) {
  std::filesystem::create_directories(Dir / "photos");
  std::filesystem::create_directories(Dir / "små bilder");
  test::WriteFileBytes(Dir / "photos/a.jpg", {1, 2, 3});
  // Every expected text ends in a separator: a folder with or without one, and a file (which gives
  // its folder), all come out the same way.
  const std::string photos = Dir / "photos/", small = Dir / "små bilder/";
  TfrmMain& w = OpenWindow();
  const struct {
    const char* What;
    QWidget* At;
    QList<QUrl> Urls;
    QLineEdit* Filled;
    std::string Text;
  } cases[] = {
      {"folder on the source box",
       w.txtSourceDirectory,
       {Local(Dir / "photos")},
       w.txtSourceDirectory,
       photos},
      {"folder on the destination box",
       w.txtDestinationDirectory,
       {Local(Dir / "små bilder")},
       w.txtDestinationDirectory,
       small},
      {"folder with its separator",
       w.txtDestinationDirectory,
       {Local(photos)},
       w.txtDestinationDirectory,
       photos},
      {"file: its folder",
       w.txtDestinationDirectory,
       {Local(Dir / "photos/a.jpg")},
       w.txtDestinationDirectory,
       photos},
      {"folder on a label", w.lblSize, {Local(Dir / "små bilder")}, w.txtSourceDirectory, small},
      {"folder on a button", w.btnResample, {Local(Dir / "photos")}, w.txtSourceDirectory, photos},
      {"file on the progress picture",
       w.ImageProgress,
       {Local(Dir / "photos/a.jpg")},
       w.txtSourceDirectory,
       photos},
      {"the first that exists of several",
       w.txtSourceDirectory,
       {Local(Dir / "gone"), Local(Dir / "små bilder"), Local(Dir / "photos")},
       w.txtSourceDirectory,
       small},
  };
  // Both boxes are reset to "before" in each case, so the check on the other box shows a drop
  // fills exactly one box: the box under the pointer, or the source box for any other widget.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.What);
    w.txtSourceDirectory->setText(QStringLiteral("before"));
    w.txtDestinationDirectory->setText(QStringLiteral("before"));
    EXPECT_TRUE(Drop(c.At, c.Urls));
    EXPECT_EQ(Utf8(c.Filled->text()), c.Text);
    QLineEdit* other =
        c.Filled == w.txtSourceDirectory ? w.txtDestinationDirectory : w.txtSourceDirectory;
    EXPECT_EQ(Utf8(other->text()), "before");
  }
}

TEST_F(WindowDrop, NothingIsTakenDuringABatchOrWithoutAnExistingLocalPath) {
  std::filesystem::create_directories(Dir / "photos");
  TfrmMain& w = OpenWindow();
  w.txtSourceDirectory->setText(QStringLiteral("source"));
  w.txtDestinationDirectory->setText(QStringLiteral("destination"));
  // missing is a local path that was never created; remote is no local file at all, and its text
  // copy must not be taken either.
  const QList<QUrl> missing = {Local(Dir / "gone")}, remote = {QUrl("https://example.org/photos/")};
  for (QWidget* at :
       {static_cast<QWidget*>(w.txtSourceDirectory), static_cast<QWidget*>(w.lblSize)}) {
    SCOPED_TRACE(Utf8(at->objectName()) + at->metaObject()->className());
    EXPECT_FALSE(Drop(at, missing));
    EXPECT_FALSE(Drop(at, remote, QStringLiteral("https://example.org/photos/")));
  }
  // A batch locks every entry: a folder is then refused on its box and elsewhere alike.
  w.txtSourceDirectory->setEnabled(false);
  // Only the two boxes are disabled, yet the label refuses too, although it would otherwise pass a
  // folder on to the source box.
  w.txtDestinationDirectory->setEnabled(false);
  for (QWidget* at :
       {static_cast<QWidget*>(w.txtSourceDirectory),
        static_cast<QWidget*>(w.txtDestinationDirectory), static_cast<QWidget*>(w.lblSize)})
    EXPECT_FALSE(Drop(at, {Local(Dir / "photos")}));
  // The texts set before are unchanged, so none of the refused drops wrote anything.
  EXPECT_EQ(Utf8(w.txtSourceDirectory->text()), "source");
  EXPECT_EQ(Utf8(w.txtDestinationDirectory->text()), "destination");
}

// Text without URLs is not claimed by the window, so the line edit's own drop handling puts the
// text into the cleared box.
TEST_F(WindowDrop, PlainTextKeepsTheBoxesOwnHandling) {
  TfrmMain& w = OpenWindow();
  w.txtSourceDirectory->clear();
  QMimeData data;
  data.setText(QStringLiteral("/typed/elsewhere"));
  QWindow* window = w.windowHandle();
  const QPoint point = w.txtSourceDirectory->mapTo(&w, w.txtSourceDirectory->rect().center());
  // Only the copy action is offered here, unlike in Drop, and no URLs are set, so only the line
  // edit's text drop can apply.
  QDragEnterEvent enter(point, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(window, &enter);
  QDropEvent drop(point, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(window, &drop);
  EXPECT_EQ(Utf8(w.txtSourceDirectory->text()), "/typed/elsewhere");
}

} // namespace
} // namespace quintaro
