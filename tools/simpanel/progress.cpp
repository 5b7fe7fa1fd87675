/*
 * Holds one stream for the whole process, standard error until a file opens, and flushes after
 * each line so a reader sees it at once.
 */
#include "progress.h"

#include <cstdarg>
#include <cstdio>

namespace {
FILE* progress = stderr;
}

void OpenProgress(const std::string& path) {
    FILE* file = path.empty() ? nullptr : fopen(path.c_str(), "a");
    if (file) {
        progress = file;
    }
}

void Say(const char* format, ...) {
    va_list args;
    va_start(args, format);
    fputs("simpanel: ", progress);
    vfprintf(progress, format, args);
    fputc('\n', progress);
    fflush(progress);
    va_end(args);
}
