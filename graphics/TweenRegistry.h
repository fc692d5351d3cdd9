#pragma once

#include "graphics/ITween.h"

#include <cstdint>

namespace tolvane {

// The process-wide tween registry. Everything outside refers to a running
// tween only by its handle; handles start at 1, so 0 never names a tween.
// Main thread only (and the modal-loop drawing thread while the main thread
// is blocked); no lock.

// Takes ownership. While the registry is being stepped the tween waits in
// the pending map and gets its first update in the next step. A null tween
// is not registered and gives 0.
int32_t registerTween(ITween* tween);

// The active map first, then the pending one; null when not registered.
ITween* findTween(int32_t handle);

// Finishes the tween (final value, finish callback); it stays registered
// until the next step removes it. 0 and unknown handles are ignored.
void finishTween(int32_t handle);

// Stops the tween (no final value, no callback); the next step removes it.
// 0 and unknown handles are ignored.
void stopTween(int32_t handle);

// Updates every active tween and deletes those that ended, then moves the
// pending tweens into the active map.
void updateTweens(uint32_t now);

// Deletes every tween of both maps without stop, finish or callbacks; for
// shut-down, after everything a tween could write to is gone.
void clearTweens();

} // namespace tolvane
