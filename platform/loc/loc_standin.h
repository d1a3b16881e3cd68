/* What the stand-in location libraries do, for the tests and the simulated
 * host that use them.
 *
 * loc_init_data(record, mode) fills all 32 bytes with LOC_STANDIN_FILL and
 * then stores mode in byte 31, so a byte the caller leaves alone reads A5h.
 *
 * loc_encode(record, code) packs the record into the code:
 *
 *   bits 63-48  location type (bytes 0-3 as a host-order 32-bit number)
 *   bits 47-40  byte 4         bits 39-32  byte 5
 *   bits 31-24  byte 8         bits 23-16  byte 11
 *   bits 15-8   byte 13        bits 7-0    byte 31 (the mode, always 2)
 *
 * so the code of type 3 with bytes 1, 1, 1, 1 and byte 13 untouched is
 * 000301010101A502h. Byte 4 (the rack) steers it:
 *
 *   LOC_STANDIN_RACK_FAIL      returns LOC_STANDIN_FAILURE, no code
 *   LOC_STANDIN_RACK_ABC       code ABCh
 *   LOC_STANDIN_RACK_ALL_ONES  code with all 64 bits set
 *
 * A record that loc_init_data did not prepare with mode 2, or whose type
 * does not fit 16 bits, is refused with LOC_STANDIN_BAD_RECORD.
 *
 * Variants, each built as the file name the provider loads into a folder of
 * its own: brin (libbrinloc.so), olvo (libolvoloc.so), brin-no-encode
 * (libbrinloc.so without loc_encode) and brin-encode-fails (libbrinloc.so
 * whose loc_encode always returns LOC_STANDIN_FAILURE).
 *
 * All functions keep no state but the load count, so any number of threads
 * may call them at once. */
#ifndef TYX_PLATFORM_LOC_STANDIN_H
#define TYX_PLATFORM_LOC_STANDIN_H

#ifdef __cplusplus
extern "C" {
#endif

#define LOC_STANDIN_FILL 0xA5
#define LOC_STANDIN_RACK_FAIL 238
#define LOC_STANDIN_RACK_ABC 254
#define LOC_STANDIN_RACK_ALL_ONES 255
#define LOC_STANDIN_FAILURE 0xABCu
#define LOC_STANDIN_BAD_RECORD 0xBADu

/* How many times this library has been loaded into the process. */
unsigned loc_standin_loads(void);

#ifdef __cplusplus
}
#endif

#endif
