// The report on a stored calibration: how well it maps this panel onto the
// screen, in numbers and as a picture; with the program's trace, how its
// loop summed the stylus's records.
#pragma once

#include "options.h"

// 0 when the report was given, 1 when there is no calibration to report on
// or the picture cannot be written.
int Report(const Options& options);
