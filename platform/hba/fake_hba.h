/* Stand-in HBA API vendor libraries for the tests and the simulated host.
 *
 * One source, two builds (libfakehba_a.so and libfakehba_b.so, tags a and
 * b), each a vendor library as the common library sees it: it exports
 * HBA_RegisterLibrary, which fills the first nine entry points of the
 * version 1 record, and fakehba_counters. Its adapters and answers come from
 * a scenario file: $TYX_FAKE_HBA_SCENARIO, else /sim/fixtures/hba/scenario
 * (the simulated host's copy of sim/host/fixtures/hba/scenario). The file is
 * read again by HBA_RegisterLibrary and by the load and count functions, so
 * a change shows at the next registration or count. Without a file a
 * library registers, loads and has no adapter.
 *
 * A scenario has a section per library, "[a]" or "[b]"; a library reads
 * only its own. Blank lines and lines starting with '#' are skipped, leading
 * blanks are ignored, numbers are decimal or 0x-hex.
 *
 *   register N         what HBA_RegisterLibrary returns (0)
 *   version N          what the version function answers (1)
 *   load N             what the load function returns (0)
 *   null N...          entry points (1 to 9, in record order) left null
 *   sparse             HBA_RegisterLibrary writes only the entry points it
 *                      offers and leaves the rest of the record as it finds
 *                      it (without it, it clears the whole record first)
 *   adapter NAME       a further adapter; NAME is the rest of the line. The
 *                      lines after it, up to the next adapter, describe it:
 *     model TEXT         attributes' Model (the part-number key)
 *     description TEXT   ModelDescription
 *     serial TEXT / firmware TEXT / rom TEXT
 *     node WWN           NodeWWN, eight hex bytes joined by ':'
 *     port WWN STATE [fails]
 *                        a port: its WWN and state (a number, or unknown,
 *                        online, offline, bypassed, diagnostics, linkdown,
 *                        error, loopback, degraded); "fails" makes its
 *                        attributes call fail
 *     ports N            the NumberOfPorts it reports (the port lines' count)
 *     handle N           what its open returns (0: the open fails); by
 *                        default 0x100 plus its position
 *     attributes fails   its attributes call fails
 *     unterminated       every text field filled to its end, with no zero
 *                        byte: the text, then '.' (names too, to 256 bytes)
 *
 * Names and texts longer than their fields are cut to the field, unless
 * terminated. The calls are counted; a test reads the counters of a library
 * that the loader opened with dlopen(path, RTLD_NOLOAD) and dlsym. */
#ifndef TYX_PLATFORM_FAKE_HBA_H
#define TYX_PLATFORM_FAKE_HBA_H

#ifdef __cplusplus
extern "C" {
#endif

/* Calls of the entry points since the library was loaded (or the test
 * zeroed them), updated atomically: read with __atomic_load_n. */
struct fakehba_calls {
    unsigned registers;
    unsigned loads;
    unsigned frees;
    unsigned counts;
    unsigned names;
    unsigned opens; /* every open call, failed ones included */
    unsigned closes;
    unsigned attributes;
    unsigned ports;
    int open_adapters;    /* successful opens minus closes */
    unsigned last_handle; /* the vendor handle of the last attributes or port call */
};

typedef struct fakehba_calls* (*fakehba_counters_func)(void);

/* The library's counters. */
struct fakehba_calls* fakehba_counters(void);

#ifdef __cplusplus
}
#endif

#endif
