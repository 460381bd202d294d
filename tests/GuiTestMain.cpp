// SPDX-License-Identifier: GPL-3.0-or-later
// The GUI tests' entry point: a QApplication on Qt's offscreen platform with the Qt side of the
// platform layer installed, as the program has it.
#include "platform/qt/QtServices.h"
#include <QApplication>
#include <gtest/gtest.h>

namespace {

QtMessageHandler QtDefaultHandler = nullptr;

// The offscreen platform says on every dialog that it cannot pass size hints to a window manager
// it does not have; that line is noise in the test output.
void QuietHandler(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  if (message.contains(QLatin1String("propagateSizeHints")))
    return;
  QtDefaultHandler(type, context, message);
}

} // namespace

int main(int argc, char** argv) {
  // No display is needed, also when the build lists the tests.
  if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
    qputenv("QT_QPA_PLATFORM", "offscreen");
  QtDefaultHandler = qInstallMessageHandler(QuietHandler);
  QApplication application(argc, argv);
  quintaro::TQtPlatform platform;
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
