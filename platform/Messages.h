// SPDX-License-Identifier: GPL-3.0-or-later
// Posted window messages: the channel from the working code to the window. A window is an
// object of this layer with a handle; posting queues a message for it, and the pump hands
// every queued message to its window before it returns.
#pragma once
#include "platform/Services.h"
#include <cstdint>
#include <functional>
#include <memory>

namespace quintaro {

struct TMessage {
  HWND Window = 0;
  std::uint32_t Msg = 0;
  std::intptr_t WParam = 0;
  std::intptr_t LParam = 0;
};

using TMessageHandler = std::function<void(const TMessage&)>;

class IMessageQueue {
public:
  virtual ~IMessageQueue() = default;
  // Queues a message for a window and returns at once; false when the window is unknown.
  virtual bool PostMessage(HWND window, std::uint32_t msg, std::intptr_t wParam,
                           std::intptr_t lParam) = 0;
  // Lets every pending message through: each is handed to its window's handler.
  virtual void ProcessPendingMessages() = 0;
};

// The in-process queue used without a GUI: windows are handlers registered on this thread,
// and the pump drains the queue (messages posted while draining are handled too).
class TLocalMessageQueue final : public IMessageQueue {
public:
  TLocalMessageQueue();
  ~TLocalMessageQueue() override;
  HWND CreateWindow(TMessageHandler handler);
  void DestroyWindow(HWND window);
  bool PostMessage(HWND window, std::uint32_t msg, std::intptr_t wParam,
                   std::intptr_t lParam) override;
  void ProcessPendingMessages() override;

private:
  struct TImpl;
  std::unique_ptr<TImpl> Impl;
};

// The queue of the calling thread: the one installed with SetMessageQueue, or else this
// thread's own local queue.
IMessageQueue& MessageQueue();
void SetMessageQueue(IMessageQueue* queue); // nullptr: back to the thread's local queue
// A queue for the calling thread only, before the installed one (nullptr: none): a thread that
// converts for a window posts through it.
void SetThreadMessageQueue(IMessageQueue* queue);
TLocalMessageQueue& LocalMessageQueue();

// A handle of 0 posts nothing.
void PostMessage(HWND window, std::uint32_t msg, std::intptr_t wParam, std::intptr_t lParam);

} // namespace quintaro
