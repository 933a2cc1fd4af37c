/*
 * Replaces ALSA's library-wide error handler with one that discards every message.
 */
#include "AlsaErrors.h"

#include <alsa/asoundlib.h>

namespace {

void ignore(const char*, int, const char*, int, const char*, ...) {}

} // namespace

void silenceAlsaErrors() { snd_lib_error_set_handler(ignore); }
