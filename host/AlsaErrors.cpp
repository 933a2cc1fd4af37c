/*
 * Formats ALSA's printf-style error reports into a fixed buffer and passes them to the audio
 * category as debug messages.
 */
#include "host/AlsaErrors.h"

#include "host/LoggingCategories.h"

#include <alsa/asoundlib.h>

#include <cstdarg>
#include <cstdio>

namespace {

void toCategory(const char* file, int line, const char* function, int code, const char* format,
                ...) {
    // Checked first, so nothing is formatted while the category is off.
    if (!lcAudio().isDebugEnabled())
        return;
    char text[512];
    va_list arguments;
    va_start(arguments, format);
    // Longer messages are cut to 511 characters and stay terminated.
    std::vsnprintf(text, sizeof text, format, arguments);
    va_end(arguments);
    qCDebug(lcAudio, "ALSA %s:%d (%s): %s%s%s", file, line, function, text, code ? ": " : "",
            code ? snd_strerror(code) : "");
}

} // namespace

void routeAlsaMessages() { snd_lib_error_set_handler(toCategory); }
