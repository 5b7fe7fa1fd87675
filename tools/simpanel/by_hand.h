// The mouse as the stylus: the pointer and the left button over the
// program's window become pen-down records and lifts, until the program ends.
#pragma once

#include "options.h"

int RunByHand(const Options& options);
