// SPDX-License-Identifier: GPL-3.0-or-later
// The Qt side of posted window messages: window handles and the message queue.
#include "platform/qt/QtMessages.h"
#include <QCoreApplication>
#include <QPointer>
#include <map>

namespace quintaro {

namespace {

// The GUI thread's table of windows, in the order they were registered. Handles are never
// reused, so a message for a window that is gone cannot reach another one.
std::map<HWND, QPointer<QWidget>>& Windows() {
  static std::map<HWND, QPointer<QWidget>> windows;
  return windows;
}

HWND NextHandle = 1;

} // namespace

HWND RegisterWindow(QWidget* widget) {
  const HWND handle = NextHandle++;
  Windows()[handle] = widget;
  return handle;
}

void UnregisterWindow(HWND window) {
  Windows().erase(window);
}

QWidget* WindowFromHandle(HWND window) {
  const auto found = Windows().find(window);
  return found == Windows().end() ? nullptr : found->second.data();
}

QWidget* MainWindow() {
  for (const auto& [handle, widget] : Windows())
    if (widget)
      return widget;
  return nullptr;
}

QEvent::Type TQtMessageEvent::EventType() {
  static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
  return type;
}

bool TQtMessageQueue::PostMessage(HWND window, std::uint32_t msg, std::intptr_t wParam,
                                  std::intptr_t lParam) {
  QWidget* widget = WindowFromHandle(window);
  if (!widget)
    return false;
  QCoreApplication::postEvent(widget, new TQtMessageEvent({window, msg, wParam, lParam}));
  return true;
}

void TQtMessageQueue::ProcessPendingMessages() {
  QCoreApplication::processEvents();
}

} // namespace quintaro
