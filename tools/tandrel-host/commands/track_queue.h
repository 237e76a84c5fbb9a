/* SPDX-License-Identifier: BSD-3-Clause */
// The tracks of a batch as its workers take them, and how many of them may
// be encoded at once. A track that failed for want of what the system shares
// out (open files, memory) while other tracks ran is put back and the number
// at once lowered (down to one), so that the batch goes on with fewer at
// once; a track that failed so while it ran alone has failed for good.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <set>
#include <vector>

namespace tandrel::host {

class TrackQueue {
 public:
  // tracks: how many, taken in their order; atOnce: at most this many at once.
  TrackQueue(int tracks, int atOnce);

  // The next track to encode, once fewer than the number at once are being
  // encoded; -1 when none is left or stop() says to stop (asked whenever
  // the queue changes, and after Wake()).
  int Take(const std::function<bool()>& stop);

  struct Ending {
    bool again = false;  // put back: it is to be encoded again
    int ranWith = 1;     // tracks at once (itself included) when it ended
    int atOnce = 1;      // the number at once from now on
  };

  // The track taken has ended; shortOfResources: it failed for want of
  // open files or memory.
  Ending Finish(int track, bool shortOfResources);

  // Makes every waiting Take() ask stop() again.
  void Wake();

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  const int tracks_;
  int next_ = 0;
  int atOnce_;
  std::deque<int> again_;
  std::set<int> running_;
  std::vector<bool> shared_;  // per track: another track ran beside it in its present attempt
};

}  // namespace tandrel::host
