#pragma once

namespace VarneloRecovery::SystemBeep {

// Sounds the system beep. Every refusal of the test windows and the manual
// sequence goes through here.
void play();
// Beeps sounded so far in this run; the offscreen platform has no sound to observe.
int playedCount();

} // namespace VarneloRecovery::SystemBeep
