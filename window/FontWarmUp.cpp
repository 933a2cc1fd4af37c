#include "window/FontWarmUp.h"

#include <fontconfig/fontconfig.h>

// Fontconfig is thread-safe, and FcInit does nothing once the configuration is loaded, so the
// toolkit's own call either finds it ready or, at worst, loads it alongside.
FontWarmUp::FontWarmUp() : reading_([] { FcInit(); }) {}

FontWarmUp::~FontWarmUp() { reading_.join(); }
