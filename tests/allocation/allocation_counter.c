/* The allocator entry points, counting, over the C library's own allocator.
 * Defined in the executable, they take the place of the C library's for every
 * shared library too, so SDL's and the C++ runtime's allocations are seen. */
#include "allocation_counter.h"

#include <errno.h>
#include <stddef.h>
#include <stdlib.h>

void* __libc_malloc(size_t size);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* block, size_t size);
void* __libc_memalign(size_t alignment, size_t size);
void __libc_free(void* block);

/* The passes run on one thread, as the program does. */
static int counting;
static long allocations;

static void Count(void) {
    if (counting) {
        allocations++;
    }
}

void StartCountingAllocations(void) {
    allocations = 0;
    counting = 1;
}

long StopCountingAllocations(void) {
    counting = 0;
    return allocations;
}

void* malloc(size_t size) {
    Count();
    return __libc_malloc(size);
}

void* calloc(size_t count, size_t size) {
    Count();
    return __libc_calloc(count, size);
}

void* realloc(void* block, size_t size) {
    Count();
    return __libc_realloc(block, size);
}

void* memalign(size_t alignment, size_t size) {
    Count();
    return __libc_memalign(alignment, size);
}

void* aligned_alloc(size_t alignment, size_t size) {
    Count();
    return __libc_memalign(alignment, size);
}

int posix_memalign(void** block, size_t alignment, size_t size) {
    void* made;
    Count();
    made = __libc_memalign(alignment, size);
    if (!made) {
        return ENOMEM;
    }
    *block = made;
    return 0;
}

void free(void* block) {
    __libc_free(block);
}
