#pragma once

// Asks for the calling audio thread to be scheduled ahead of ordinary work: the real-time
// class where the user may have it, else a higher priority; where neither is allowed the
// thread keeps its own, and the generous audio buffer alone carries it through a busy machine.
// Prints nothing, as nothing on the audio thread does: what it obtained is told by
// audioThreadPriority(), which any thread may read.
void raiseAudioThreadPriority();
const char* audioThreadPriority();

// Puts the calling thread behind every ordinary one: work that must not slow down the window
// while the program starts (loading the SoundFont).
void lowerBackgroundThreadPriority();
