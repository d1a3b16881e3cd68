/* Interface of the platform's location library (libbrinloc.so on Brin,
 * libolvoloc.so on Olvo), which turns a filled request record into a 64-bit
 * physical-location code. The library is loaded at run time; callers reach
 * its two functions through dlsym and use the pointer types below. */
#ifndef TYX_PLATFORM_LOC_H
#define TYX_PLATFORM_LOC_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Kind of location requested (the platform's numbering). */
typedef uint32_t loc_type_t;

/* Result of loc_encode: 0 when the code was written, anything else a failure. */
typedef uint32_t loc_rtn_t;

/* Request record: 32 bytes, aligned to 8, laid out by the library. Callers
 * have loc_init_data fill it and then write the fields they need at fixed
 * offsets: the location type (32 bits, host order) at 0 and one byte each at
 * 4, 5, 8, 11 and 13. */
typedef union loc_data {
    unsigned char bytes[32];
    uint64_t alignment;
} loc_data_t;

/* Prepares record for a request; callers pass 2. */
void loc_init_data(loc_data_t* record, int mode);
/* Encodes record into *code. */
loc_rtn_t loc_encode(loc_data_t* record, uint64_t* code);

typedef void (*loc_init_data_fn)(loc_data_t* record, int mode);
typedef loc_rtn_t (*loc_encode_fn)(loc_data_t* record, uint64_t* code);

#ifdef __cplusplus
}
#endif

#endif
