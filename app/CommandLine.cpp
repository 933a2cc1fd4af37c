#include "CommandLine.h"

CommandLine CommandLine::parse(int, char**) { return {}; }
