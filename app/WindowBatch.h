// SPDX-License-Identifier: GPL-3.0-or-later
// The window's batch: the photos converted on threads of their own, as many at once as asked,
// while the GUI thread goes on answering; their status messages are relayed to the window, whose
// display follows the lowest-numbered photo still in work.
#pragma once
#include "batch/Batch.h"
#include "platform/qt/QtMessages.h"
#include <QEvent>
#include <QObject>
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

class QEventLoop;

namespace quintaro {

// A status message of one photo of the batch, as the window receives it: the message itself,
// and which photo of how many it belongs to (File counts from 0).
class TBatchStatusEvent final : public TQtMessageEvent {
public:
  TBatchStatusEvent(const TMessage& message, std::size_t file, std::size_t count)
      : TQtMessageEvent(message), File(file), Count(count) {}
  std::size_t File, Count;
};

// Which photo the display follows: the lowest-numbered one in work, but never one below a photo
// it has shown already (a photo's start may reach the window after a later photo's messages), so
// that the display only moves forward, as a one-at-a-time batch does.
class TDisplayChoice {
public:
  void Start(std::size_t file) { InWork.insert(file); }
  void Finish(std::size_t file) { InWork.erase(file); }
  void Shown(std::size_t file) { Floor = std::max(Floor, file); }
  bool Any() const { return InWork.lower_bound(Floor) != InWork.end(); }
  std::size_t Followed() const { return *InWork.lower_bound(Floor); }
  bool Follows(std::size_t file) const { return Any() && Followed() == file; }

private:
  std::set<std::size_t> InWork;
  std::size_t Floor = 0;
};

class TWindowBatch final : public QObject {
public:
  // Window receives the TBatchStatusEvents; Handle is its window handle.
  TWindowBatch(QObject* window, HWND handle, TBatchEntries entries, std::vector<TBatchFile> files,
               std::size_t jobs);
  ~TWindowBatch() override;

  // Converts every photo and returns the report, handling the GUI's events meanwhile.
  TBatchReport Run(std::vector<TFileOutcome>& outcomes);
  // About: every conversion waits at its next status message until Resume; messages already on
  // their way wait too.
  void Pause();
  void Resume();

protected:
  bool event(QEvent* event) override;

private:
  class TRelayQueue;
  struct TRelayEvent;
  void Handle(const TRelayEvent& relay);
  // Called on the converting threads.
  void WaitWhilePaused();
  // Whether a status message of the calling thread's photo goes to the GUI thread.
  bool Relays(const TMessage& message);
  void Post(std::unique_ptr<TRelayEvent> relay);

  QObject* FWindow;
  HWND FHandle;
  TBatchEntries FEntries;
  std::vector<TBatchFile> FFiles;
  std::size_t FJobs;
  std::unique_ptr<TRelayQueue> FQueue;
  QEventLoop* FLoop = nullptr;
  TDisplayChoice FDisplay;
  std::vector<TMessage> FLatest; // each photo's last status message relayed
  static constexpr std::size_t NoPhoto = SIZE_MAX;
  std::atomic<std::size_t> FFollowed{NoPhoto};    // the photo the display follows, for Relays
  std::deque<std::unique_ptr<TRelayEvent>> FHeld; // arrived while paused
  bool FPaused = false;
  std::mutex FGateMutex;
  std::condition_variable FGateChanged;
  bool FGateClosed = false;
};

} // namespace quintaro
