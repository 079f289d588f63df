#pragma once

namespace uikit {

// Whether an animated change of screens runs: a push, pop, presentation, dismissal or container
// change that a controller announced (not a page of paged content turning). Until it ends the input
// interface delivers no input, to the screen arriving nor to the one leaving, as the phone ignores
// touches while screens move.
bool isScreenTransitionRunning();

}  // namespace uikit
