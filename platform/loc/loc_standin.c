/* Stand-in for the platform's location library; see loc_standin.h. */
#include "platform/loc/loc_standin.h"

#include <stdatomic.h>
#include <string.h>

#include "platform/loc/loc.h"

/* Set to 1 for the variant whose loc_encode always fails. */
#ifndef LOC_STANDIN_ENCODE_FAILS
#define LOC_STANDIN_ENCODE_FAILS 0
#endif

static atomic_uint loads;

/* A constructor runs when the library is really loaded into the process, not when a second dlopen
   returns the copy already there. */
__attribute__((constructor)) static void countLoad(void)
{
    atomic_fetch_add(&loads, 1);
}

unsigned loc_standin_loads(void)
{
    return atomic_load(&loads);
}

void loc_init_data(loc_data_t* record, int mode)
{
    memset(record->bytes, LOC_STANDIN_FILL, sizeof record->bytes);
    record->bytes[31] = (unsigned char)mode;
}

#ifndef LOC_STANDIN_WITHOUT_ENCODE
loc_rtn_t loc_encode(loc_data_t* record, uint64_t* code)
{
    const unsigned char* b = record->bytes;
    uint32_t type;
    memcpy(&type, b, sizeof type);
    /* Byte 31 still holds the mode loc_init_data stored there. A type above FFFFh would lose its
       upper bits in the shift by 48 below, so it is refused instead. */
    if (b[31] != 2 || type > 0xFFFF)
        return LOC_STANDIN_BAD_RECORD;
    /* Failures return before code is written, so the caller's value stays as it was. */
    if (LOC_STANDIN_ENCODE_FAILS || b[4] == LOC_STANDIN_RACK_FAIL)
        return LOC_STANDIN_FAILURE;
    switch (b[4]) {
    case LOC_STANDIN_RACK_ABC:
        *code = 0xABC;
        return 0;
    case LOC_STANDIN_RACK_ALL_ONES:
        *code = ~(uint64_t)0;
        return 0;
    }
    *code = (uint64_t)type << 48 | (uint64_t)b[4] << 40 | (uint64_t)b[5] << 32 | (uint64_t)b[8] << 24
        | (uint64_t)b[11] << 16 | (uint64_t)b[13] << 8 | b[31];
    return 0;
}
#endif
