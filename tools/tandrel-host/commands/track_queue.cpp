// SPDX-License-Identifier: BSD-3-Clause
#include "commands/track_queue.h"

#include <algorithm>

namespace tandrel::host {

// Hands out track numbers under one mutex, which guards the counters, the retry list and the
// running set. A track from Take() fills a place until Finish() is called with it, and Finish()
// then wakes the waiting workers.
TrackQueue::TrackQueue(int tracks, int atOnce)
    : tracks_(tracks), atOnce_(std::max(1, atOnce)), shared_(static_cast<std::size_t>(std::max(0, tracks))) {}

int TrackQueue::Take(const std::function<bool()>& stop) {
  std::unique_lock<std::mutex> lock(mutex_);
  const auto nothingLeft = [this] { return again_.empty() && next_ >= tracks_; };
  // A waiter gets -1 even while other tracks run, so a track put back later falls to workers that
  // still call Take().
  changed_.wait(lock, [&] { return stop() || nothingLeft() || static_cast<int>(running_.size()) < atOnce_; });
  if (stop() || nothingLeft()) return -1;
  int track = next_;
  if (!again_.empty()) {
    track = again_.front();
    again_.pop_front();
  } else {
    ++next_;
  }
  // The marks last for the whole attempt: a track still counts as shared after its companions have
  // ended.
  shared_[static_cast<std::size_t>(track)] = !running_.empty();
  for (const int other : running_) shared_[static_cast<std::size_t>(other)] = true;
  running_.insert(track);
  return track;
}

TrackQueue::Ending TrackQueue::Finish(int track, bool shortOfResources) {
  Ending ending;
  {
    const std::lock_guard<std::mutex> guard(mutex_);
    ending.ranWith = static_cast<int>(running_.size());
    running_.erase(track);
    if (shortOfResources && shared_[static_cast<std::size_t>(track)]) {
      // As many as the others still running: fewer than ran (never more
      // than the number at once run), and at least one.
      atOnce_ = std::max(1, static_cast<int>(running_.size()));
      again_.push_back(track);
      ending.again = true;
    }
    ending.atOnce = atOnce_;
  }
  changed_.notify_all();
  return ending;
}

// Passing through the mutex means a Take() that has just seen stop() return false is already
// waiting when the notification comes.
void TrackQueue::Wake() {
  { const std::lock_guard<std::mutex> guard(mutex_); }
  changed_.notify_all();
}

}  // namespace tandrel::host
