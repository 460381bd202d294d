// SPDX-License-Identifier: GPL-3.0-or-later
// The window's batch on threads of its own, and the relay of its status messages.
#include "app/WindowBatch.h"
#include "resample/Status.h"
#include <QCoreApplication>
#include <QEventLoop>
#include <chrono>
#include <pthread.h>
#include <sched.h>
#include <thread>

namespace quintaro {

namespace {
// The photo the calling thread converts.
thread_local std::size_t CurrentFile = 0;
// The shortest time between two percentages of a photo shown while several convert at once: about
// a screen's refresh.
constexpr std::chrono::milliseconds RelayInterval{16};
} // namespace

// What a converting thread tells the GUI thread.
struct TWindowBatch::TRelayEvent final : public QEvent {
  enum TKind { Started, Status, Finished, Done };
  TRelayEvent(TKind kind, std::size_t file, TMessage message = {})
      : QEvent(Type()), Kind(kind), File(file), Message(message) {}
  static QEvent::Type Type() {
    static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
  }
  TKind Kind;
  std::size_t File;
  TMessage Message;
};

// The message queue of a converting thread: a status message goes to the GUI thread as a relay
// event; letting messages through is waiting while the batch is paused.
class TWindowBatch::TRelayQueue final : public IMessageQueue {
public:
  explicit TRelayQueue(TWindowBatch& batch) : FBatch(batch) {}
  bool PostMessage(HWND window, std::uint32_t msg, std::intptr_t wParam,
                   std::intptr_t lParam) override {
    FBatch.WaitWhilePaused();
    const TMessage message{window, msg, wParam, lParam};
    if (FBatch.Relays(message))
      FBatch.Post(std::make_unique<TRelayEvent>(TRelayEvent::Status, CurrentFile, message));
    return true;
  }
  void ProcessPendingMessages() override { FBatch.WaitWhilePaused(); }

private:
  TWindowBatch& FBatch;
};

TWindowBatch::TWindowBatch(QObject* window, HWND handle, TBatchEntries entries,
                           std::vector<TBatchFile> files, std::size_t jobs)
    : FWindow(window), FHandle(handle), FEntries(std::move(entries)), FFiles(std::move(files)),
      FJobs(jobs), FQueue(std::make_unique<TRelayQueue>(*this)), FLatest(FFiles.size()) {}

TWindowBatch::~TWindowBatch() = default;

void TWindowBatch::Post(std::unique_ptr<TRelayEvent> relay) {
  QCoreApplication::postEvent(this, relay.release());
}

bool TWindowBatch::Relays(const TMessage& message) {
  // One photo at a time, every message goes: the GUI thread has a processor of its own.
  if (FJobs <= 1 || message.Msg != WM_RESAMPLESTATUS)
    return true;
  // The start and end of a stage always go, so that the display shows every stage of the photo
  // it follows. In between, with every processor converting, each message would wake the GUI
  // thread and the display server, and each wakeup takes a processor from a conversion: only the
  // followed photo's percentages go, and no faster than a screen shows them. The others' wait for
  // the display to reach them.
  if (message.WParam <= 0 || message.WParam >= 100)
    return true;
  thread_local std::chrono::steady_clock::time_point lastRelayed{};
  const auto now = std::chrono::steady_clock::now();
  if (CurrentFile != FFollowed.load(std::memory_order_relaxed) || now - lastRelayed < RelayInterval)
    return false;
  lastRelayed = now;
  return true;
}

void TWindowBatch::WaitWhilePaused() {
  std::unique_lock lock(FGateMutex);
  FGateChanged.wait(lock, [this] { return !FGateClosed; });
}

void TWindowBatch::Pause() {
  FPaused = true;
  std::lock_guard lock(FGateMutex);
  FGateClosed = true;
}

void TWindowBatch::Resume() {
  {
    std::lock_guard lock(FGateMutex);
    FGateClosed = false;
  }
  FPaused = false;
  // What arrived meanwhile, in its order, before the conversions go on.
  while (!FHeld.empty() && !FPaused) {
    const std::unique_ptr<TRelayEvent> relay = std::move(FHeld.front());
    FHeld.pop_front();
    Handle(*relay);
  }
  FGateChanged.notify_all();
}

bool TWindowBatch::event(QEvent* event) {
  if (event->type() != TRelayEvent::Type())
    return QObject::event(event);
  auto* relay = static_cast<TRelayEvent*>(event);
  if (FPaused)
    FHeld.push_back(std::make_unique<TRelayEvent>(*relay));
  else
    Handle(*relay);
  return true;
}

void TWindowBatch::Handle(const TRelayEvent& relay) {
  const auto show = [this](std::size_t file) {
    FDisplay.Shown(file);
    TBatchStatusEvent status(FLatest[file], file, FFiles.size());
    QCoreApplication::sendEvent(FWindow, &status);
  };
  switch (relay.Kind) {
  case TRelayEvent::Started:
    FDisplay.Start(relay.File);
    break;
  case TRelayEvent::Status:
    FLatest[relay.File] = relay.Message;
    if (FDisplay.Follows(relay.File))
      show(relay.File);
    break;
  case TRelayEvent::Finished: {
    const bool followed = FDisplay.Follows(relay.File);
    FDisplay.Finish(relay.File);
    // The display moves on to the next photo in work, as it stands.
    if (followed && FDisplay.Any() && FLatest[FDisplay.Followed()].Msg == WM_RESAMPLESTATUS)
      show(FDisplay.Followed());
    break;
  }
  case TRelayEvent::Done:
    if (FLoop)
      FLoop->quit();
    break;
  }
  FFollowed.store(FDisplay.Any() ? FDisplay.Followed() : NoPhoto, std::memory_order_relaxed);
}

TBatchReport TWindowBatch::Run(std::vector<TFileOutcome>& outcomes) {
  TBatchHooks hooks;
  hooks.Jobs = FJobs;
  hooks.WindowFor = [this](std::size_t) { return FHandle; };
  hooks.Started = [this](std::size_t n) {
    CurrentFile = n;
    SetThreadMessageQueue(FQueue.get());
    // The conversions yield to the GUI thread without yielding to other programs: as batch
    // work, a converting thread never preempts a thread that wakes (the GUI thread answers at
    // once on a machine whose every processor converts), while it keeps the full share of the
    // processors that quintaro-batch has. A lower priority (a higher nice value) would hand that
    // share to every other program of the session, the display server included.
    sched_param batch{};
    pthread_setschedparam(pthread_self(), SCHED_BATCH, &batch);
    Post(std::make_unique<TRelayEvent>(TRelayEvent::Started, n));
  };
  hooks.Finished = [this](std::size_t n, const TFileOutcome&) {
    Post(std::make_unique<TRelayEvent>(TRelayEvent::Finished, n));
  };
  TBatchReport report;
  QEventLoop loop;
  FLoop = &loop;
  std::thread worker([&] {
    report = RunBatch(FEntries, FFiles, outcomes, hooks);
    SetThreadMessageQueue(nullptr);
    Post(std::make_unique<TRelayEvent>(TRelayEvent::Done, 0));
  });
  loop.exec();
  worker.join();
  FLoop = nullptr;
  // Events of the batch still on their way are of no use now.
  QCoreApplication::removePostedEvents(this, TRelayEvent::Type());
  return report;
}

} // namespace quintaro
