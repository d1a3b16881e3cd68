/* Bounded concatenation into fixed-size buffers (stand-in for the platform's
 * libzarvel). Both functions keep the destination zero-terminated within
 * total_size and never write past it. */
#ifndef TYX_PLATFORM_ZARVEL_H
#define TYX_PLATFORM_ZARVEL_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Appends source to the text in destination. Returns 0 when all of source
 * fit, -1 when it was cut or an argument was unusable. */
int Str_Strcat(char* destination, const char* source, size_t total_size);

/* Appends at most count characters of source. A count of 0 or less appends
 * nothing: callers pass "room left" computations that can go negative. */
int Str_Strncat(char* destination, size_t total_size, const char* source, long count);

#ifdef __cplusplus
}
#endif

#endif
