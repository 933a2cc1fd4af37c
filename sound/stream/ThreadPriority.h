#pragma once

#include <QString>

// Asks for the calling audio thread to be scheduled ahead of ordinary work: the real-time
// class where the user may have it, else a higher priority; where neither is allowed the
// thread keeps the priority it was made with, which is why an audio thread must be made by
// one at its ordinary priority (not by the loading thread once lowered). Prints nothing, as
// nothing on the audio thread does: what it obtained is told by audioThreadPriority(), which
// any thread may read.
void raiseAudioThreadPriority();
// "the real-time class (SCHED_FIFO 5)", "nice -11", "its ordinary priority (nice 0)", …
QString audioThreadPriority();

// Puts the calling thread behind every ordinary one: work that must not slow down the window
// while the program starts (loading the SoundFont). A thread made by it afterwards inherits
// this priority, and an ordinary user cannot raise it back.
void lowerBackgroundThreadPriority();
