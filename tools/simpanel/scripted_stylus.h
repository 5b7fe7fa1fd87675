// The scripted stylus: presses the first target, then the second, each for
// --hold ms with a little jitter, taking the screenshots on the way.
#pragma once

#include "options.h"

int RunScripted(const Options& options);

// The pen-down records of one press: one now and one every --interval ms
// while the --hold time lasts.
long RecordsPerPress(const Options& options);
