// The simulated panel's progress lines ("simpanel: ..."), on standard error
// or in the file of --progress.
#pragma once

#include <string>

// Appends to `path` from now on; an empty path, or one that cannot be opened,
// keeps standard error.
void OpenProgress(const std::string& path);

void Say(const char* format, ...) __attribute__((format(printf, 1, 2)));
