#pragma once

#include "records/FirstAnswer.h"

#include <vector>

class History;

// The first answers of the latest questions of the history, oldest first: `count` of them at
// most, those asked or given up (a question left open without any answer has none). Read in
// the calling thread once the writes queued so far are done. Throws Error with the reason, in
// French, when the history cannot be read; a program without a history has none.
std::vector<FirstAnswer> latestFirstAnswers(History& history, int count);
