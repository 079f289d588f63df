#pragma once

#include <cstdint>

namespace uikit {

// Whether an animated change of screens runs: a push, pop, presentation, dismissal or container
// change that a controller announced (not a page of paged content turning). Until it ends the input
// interface delivers no input, to the screen arriving nor to the one leaving, as the phone ignores
// touches while screens move.
bool isScreenTransitionRunning();

// A change of screens that waits on an answer (the user pool's, the backend's) before it can begin.
// The screen whose action asked says so; the wait ends when a change of screens begins, when the
// answer refuses (refuseScreenChange: the screen stays, or says why), or after `boundSeconds` on the
// main queue's clock, which counts as a refusal: an answer that never came changes nothing. Asking
// again while one is awaited replaces it (a second request on the same road). The input interface
// takes input meanwhile, as the phone does; a window may hold keys typed ahead for the screen that
// is coming, and drop them on a refusal. Main queue only.
void awaitScreenChange(double boundSeconds);
void refuseScreenChange();
bool isScreenChangeAwaited();
// How many awaited changes ended without one, refused or lapsed: a window that held keys while the
// count was lower holds them for a screen that is not coming.
std::uint64_t screenChangeRefusals();

}  // namespace uikit
