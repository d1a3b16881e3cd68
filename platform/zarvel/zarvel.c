/*
 * Both public calls go through append, which measures the text already present, copies what fits
 * and terminates the result.
 */
#include "zarvel.h"

#include <string.h>

/* Length of the text in destination, or total_size when it holds no
 * terminator within its size (then nothing may be appended). */
static size_t bounded_length(const char* destination, size_t total_size)
{
    const char* end = memchr(destination, '\0', total_size);
    return end ? (size_t)(end - destination) : total_size;
}

static int append(char* destination, size_t total_size, const char* source, size_t wanted)
{
    if (destination == NULL || source == NULL || total_size == 0)
        return -1;
    size_t used = bounded_length(destination, total_size);
    if (used == total_size) {
        destination[total_size - 1] = '\0';
        return -1;
    }
    /* One byte stays reserved for the terminator: with total_size 8 and used 5, "abc" is cut to
       "ab" and the result is -1. */
    size_t available = total_size - 1 - used;
    size_t n = strnlen(source, wanted);
    int cut = n > available;
    if (cut)
        n = available;
    memcpy(destination + used, source, n);
    destination[used + n] = '\0';
    return cut ? -1 : 0;
}

int Str_Strcat(char* destination, const char* source, size_t total_size)
{
    return append(destination, total_size, source, (size_t)-1);
}

int Str_Strncat(char* destination, size_t total_size, const char* source, long count)
{
    /* This must come before the cast, which would turn a negative count into a huge limit. */
    if (count <= 0)
        return destination != NULL && source != NULL && total_size != 0 ? 0 : -1;
    return append(destination, total_size, source, (size_t)count);
}
