// SPDX-License-Identifier: GPL-3.0-or-later
// The Qt side of posted window messages: window handles for widgets, and a message queue that
// posts Qt events and lets them through with the application's event processing.
#pragma once
#include "platform/Messages.h"
#include <QEvent>
#include <QWidget>

namespace quintaro {

// Gives a widget a window handle (never 0), under which messages and message boxes reach it.
HWND RegisterWindow(QWidget* widget);
void UnregisterWindow(HWND window);
// The widget of a handle, or nullptr for 0, an unknown handle or a widget that is gone.
QWidget* WindowFromHandle(HWND window);
// The first registered window that still exists: the main window.
QWidget* MainWindow();

// A posted message on its way to its window.
class TQtMessageEvent : public QEvent {
public:
  explicit TQtMessageEvent(const TMessage& message) : QEvent(EventType()), Message(message) {}
  static QEvent::Type EventType();
  TMessage Message;
};

// PostMessage queues a TQtMessageEvent for the window's widget (QCoreApplication::postEvent);
// ProcessPendingMessages is QCoreApplication::processEvents(), which delivers it and everything
// else that waits: input, repaints, timers.
class TQtMessageQueue final : public IMessageQueue {
public:
  bool PostMessage(HWND window, std::uint32_t msg, std::intptr_t wParam,
                   std::intptr_t lParam) override;
  void ProcessPendingMessages() override;
};

} // namespace quintaro
