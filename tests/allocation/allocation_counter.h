// Counts the process's heap allocations (its own, the C++ runtime's and the
// libraries') while counting is on. The program that links this replaces the
// C library's allocator entry points with counting ones.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

void StartCountingAllocations(void);
// The allocations since the start, and counting off.
long StopCountingAllocations(void);

#ifdef __cplusplus
}
#endif
