// Storing a finished calibration.
#pragma once

#include "calibration.h"

extern const char* const kPointerCalPath;

// Replaces the calibration file at kPointerCalPath; see SavePointerCalTo.
bool SavePointerCal(const CalibrationCoefficients& coefficients);

// Replaces the file at `path` with the seven numbers on one line, so that a
// reader sees either the old calibration or the new one, never a part of it.
// A symbolic link is kept and its target replaced; only a regular file is
// replaced, and it keeps its permission bits, owner and group; a new one gets
// 0644 and the process's owner. On failure the old file stays as it was, one
// line on standard error says why, and the result is false. After a save,
// the temporary files of saves cut short in that folder are removed (none on
// vfat), and nothing else.
bool SavePointerCalTo(const char* path, const CalibrationCoefficients& coefficients);
