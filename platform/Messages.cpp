// SPDX-License-Identifier: GPL-3.0-or-later
// Posted window messages without a GUI: an in-process queue per thread.
#include "platform/Messages.h"
#include <atomic>
#include <deque>
#include <map>

namespace quintaro {

struct TLocalMessageQueue::TImpl {
  std::map<HWND, TMessageHandler> Windows;
  std::deque<TMessage> Pending;
};

namespace {
std::atomic<HWND> NextHandle{1};
std::atomic<IMessageQueue*> InstalledQueue{nullptr};
thread_local IMessageQueue* ThreadQueue = nullptr;
} // namespace

TLocalMessageQueue::TLocalMessageQueue() : Impl(std::make_unique<TImpl>()) {}
TLocalMessageQueue::~TLocalMessageQueue() = default;

HWND TLocalMessageQueue::CreateWindow(TMessageHandler handler) {
  const HWND handle = NextHandle++;
  Impl->Windows[handle] = std::move(handler);
  return handle;
}

void TLocalMessageQueue::DestroyWindow(HWND window) {
  Impl->Windows.erase(window);
}

bool TLocalMessageQueue::PostMessage(HWND window, std::uint32_t msg, std::intptr_t wParam,
                                     std::intptr_t lParam) {
  if (!Impl->Windows.count(window))
    return false;
  Impl->Pending.push_back({window, msg, wParam, lParam});
  return true;
}

void TLocalMessageQueue::ProcessPendingMessages() {
  // A handler may post and pump again; every message is taken off the queue before it is
  // handled, so nested pumps see each message once.
  while (!Impl->Pending.empty()) {
    const TMessage message = Impl->Pending.front();
    Impl->Pending.pop_front();
    auto window = Impl->Windows.find(message.Window);
    if (window != Impl->Windows.end()) {
      const TMessageHandler handler = window->second; // the handler may destroy its window
      handler(message);
    }
  }
}

TLocalMessageQueue& LocalMessageQueue() {
  thread_local TLocalMessageQueue queue;
  return queue;
}

IMessageQueue& MessageQueue() {
  if (ThreadQueue)
    return *ThreadQueue;
  IMessageQueue* installed = InstalledQueue.load();
  return installed ? *installed : LocalMessageQueue();
}

void SetMessageQueue(IMessageQueue* queue) {
  InstalledQueue.store(queue);
}

void SetThreadMessageQueue(IMessageQueue* queue) {
  ThreadQueue = queue;
}

void PostMessage(HWND window, std::uint32_t msg, std::intptr_t wParam, std::intptr_t lParam) {
  if (window == 0)
    return;
  MessageQueue().PostMessage(window, msg, wParam, lParam);
}

} // namespace quintaro
