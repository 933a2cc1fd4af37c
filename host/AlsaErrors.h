#pragma once

// ALSA's library prints its errors on standard error (a machine without a sound card or without
// a sequencer is no error for this program): they go to the audio logging category instead.
void routeAlsaMessages();
