/* Stand-in HBA API vendor library; see fake_hba.h. Every function but the
 * two exports is static, and none calls an HBA_ function: such a call
 * would bind to the common library's export of that name. */
#include "platform/hba/fake_hba.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "resources/HbaApi.h"

#ifndef FAKE_HBA_TAG
#error "FAKE_HBA_TAG names the scenario section of this build"
#endif

#define DEFAULT_SCENARIO "/sim/fixtures/hba/scenario"
#define MAX_ADAPTERS 128
#define MAX_PORTS 8
#define NAME_SIZE 1024
#define TEXT_SIZE 512
#define LINE_SIZE 2048

struct port {
    HBA_WWN wwn;
    HBA_PORTSTATE state;
    int fails;
};

/* One adapter line with the lines that describe it. name holds more than the 256 bytes
   reported_name writes, so an overlong name can be kept here and cut when it is reported. */
struct adapter {
    char name[NAME_SIZE];
    char model[TEXT_SIZE];
    char description[TEXT_SIZE];
    char serial[TEXT_SIZE];
    char firmware[TEXT_SIZE];
    char rom[TEXT_SIZE];
    HBA_WWN node;
    struct port ports[MAX_PORTS];
    unsigned port_count;
    int reported_ports; /* -1: port_count */
    HBA_HANDLE handle;
    int attributes_fail;
    int unterminated;
};

/* Everything one read of the file yields. read_scenario zeroes it first, so zero is the default of
   its members except version, and of an adapter's members except reported_ports and handle. */
struct scenario {
    HBA_STATUS register_result;
    HBA_UINT32 version;
    HBA_STATUS load_result;
    int null_entry[10]; /* 1 to 9 */
    int sparse;
    struct adapter adapters[MAX_ADAPTERS];
    unsigned adapter_count;
};

static struct scenario current;
/* Kept apart from current so that reading the scenario again leaves the counts alone. */
static struct fakehba_calls calls;

static void count(unsigned* counter)
{
    __atomic_fetch_add(counter, 1, __ATOMIC_SEQ_CST);
}

static char* trim(char* text)
{
    while (*text == ' ' || *text == '\t')
        ++text;
    size_t length = strlen(text);
    while (length > 0 && (text[length - 1] == '\n' || text[length - 1] == '\r' || text[length - 1] == ' '))
        text[--length] = '\0';
    return text;
}

static void copy_text(char* target, size_t size, const char* text)
{
    snprintf(target, size, "%s", text);
}

static int parse_wwn(const char* text, HBA_WWN* wwn)
{
    /* The %x conversions store a whole unsigned each, so the bytes are read into wider variables
       first; on a malformed name wwn keeps its old value. */
    unsigned b[8];
    if (sscanf(text, "%x:%x:%x:%x:%x:%x:%x:%x", &b[0], &b[1], &b[2], &b[3], &b[4], &b[5], &b[6], &b[7]) != 8)
        return 0;
    for (int i = 0; i < 8; ++i)
        wwn->wwn[i] = (HBA_UINT8)b[i];
    return 1;
}

static HBA_PORTSTATE parse_state(const char* text)
{
    /* The position is the state's value, so the order matters: online is 2, linkdown 6. Slot 0 is
       a filler the search skips. */
    static const char* const names[] = { "", "unknown", "online", "offline", "bypassed", "diagnostics",
        "linkdown", "error", "loopback", "degraded" };
    for (unsigned i = 1; i < sizeof names / sizeof names[0]; ++i)
        if (strcmp(text, names[i]) == 0)
            return i;
    /* A text that is no known word is taken as a number, so "7" gives 7, and a word that is not a
       number either gives 0. */
    return (HBA_PORTSTATE)strtoul(text, NULL, 0);
}

/* Applies one line to the adapter opened last. Keys it does not know change nothing, and a value
   given twice is overwritten, except that each port line adds a port. */
static void adapter_line(struct adapter* adapter, const char* key, char* value)
{
    if (strcmp(key, "model") == 0) {
        copy_text(adapter->model, sizeof adapter->model, value);
    } else if (strcmp(key, "description") == 0) {
        copy_text(adapter->description, sizeof adapter->description, value);
    } else if (strcmp(key, "serial") == 0) {
        copy_text(adapter->serial, sizeof adapter->serial, value);
    } else if (strcmp(key, "firmware") == 0) {
        copy_text(adapter->firmware, sizeof adapter->firmware, value);
    } else if (strcmp(key, "rom") == 0) {
        copy_text(adapter->rom, sizeof adapter->rom, value);
    } else if (strcmp(key, "node") == 0) {
        parse_wwn(value, &adapter->node);
    } else if (strcmp(key, "port") == 0 && adapter->port_count < MAX_PORTS) {
        /* The key test above includes the limit, so a ninth port line matches no branch and is
           dropped. */
        struct port* port = &adapter->ports[adapter->port_count++];
        /* strtok cuts value in place, one word per call. A missing word gives NULL, which leaves
           the WWN zero, the state unknown or the port working. */
        char* wwn = strtok(value, " \t");
        char* state = strtok(NULL, " \t");
        char* fails = strtok(NULL, " \t");
        if (wwn != NULL)
            parse_wwn(wwn, &port->wwn);
        port->state = state != NULL ? parse_state(state) : HBA_PORTSTATE_UNKNOWN;
        port->fails = fails != NULL && strcmp(fails, "fails") == 0;
    } else if (strcmp(key, "ports") == 0) {
        adapter->reported_ports = (int)strtol(value, NULL, 0);
    } else if (strcmp(key, "handle") == 0) {
        adapter->handle = (HBA_HANDLE)strtoul(value, NULL, 0);
    } else if (strcmp(key, "attributes") == 0) {
        adapter->attributes_fail = strcmp(value, "fails") == 0;
    } else if (strcmp(key, "unterminated") == 0) {
        adapter->unterminated = 1;
    }
}

/* Rebuilds current from the file. Entry points see the new adapters at once, so indexes and
   handles handed out earlier are looked up in the new list. */
static void read_scenario(void)
{
    static char line[LINE_SIZE];
    memset(&current, 0, sizeof current);
    current.version = 1;
    const char* path = getenv("TYX_FAKE_HBA_SCENARIO");
    FILE* file = fopen(path != NULL && *path != '\0' ? path : DEFAULT_SCENARIO, "r");
    if (file == NULL)
        return;
    int mine = 0;
    struct adapter* adapter = NULL;
    while (fgets(line, sizeof line, file) != NULL) {
        char* text = trim(line);
        if (*text == '\0' || *text == '#')
            continue;
        if (*text == '[') {
            /* A section header also ends the previous adapter, so that lines of a later section
               with the same tag cannot describe it; a section with another tag is passed over. */
            mine = strcmp(text, "[" FAKE_HBA_TAG "]") == 0;
            adapter = NULL;
            continue;
        }
        if (!mine)
            continue;
        /* Cuts the line in two at its first blank: "model AB 12" becomes the key model and the
           value "AB 12". A key alone gets an empty value, since value then stays on the closing
           zero. */
        char* value = text + strcspn(text, " \t");
        if (*value != '\0')
            *value++ = '\0';
        value = trim(value);
        if (strcmp(text, "register") == 0) {
            current.register_result = (HBA_STATUS)strtoul(value, NULL, 0);
        } else if (strcmp(text, "version") == 0) {
            current.version = (HBA_UINT32)strtoul(value, NULL, 0);
        } else if (strcmp(text, "load") == 0) {
            current.load_result = (HBA_STATUS)strtoul(value, NULL, 0);
        } else if (strcmp(text, "sparse") == 0) {
            current.sparse = 1;
        } else if (strcmp(text, "null") == 0) {
            for (char* entry = strtok(value, " \t"); entry != NULL; entry = strtok(NULL, " \t")) {
                long index = strtol(entry, NULL, 0);
                /* Entries outside the table are ignored; index 0 is unused so that the numbers
                   match the record's order from 1. */
                if (index >= 1 && index <= 9)
                    current.null_entry[index] = 1;
            }
        } else if (strcmp(text, "adapter") == 0) {
            if (current.adapter_count == MAX_ADAPTERS) {
                /* Clearing adapter drops the lines that describe the surplus adapter, which would
                   otherwise change the last one stored. */
                adapter = NULL;
                continue;
            }
            adapter = &current.adapters[current.adapter_count];
            copy_text(adapter->name, sizeof adapter->name, value);
            adapter->reported_ports = -1;
            /* The first adapter gets 0x100, the second 0x101, and so on: distinct and not zero, as
               zero makes open_adapter fail. */
            adapter->handle = 0x100 + current.adapter_count;
            ++current.adapter_count;
        } else if (adapter != NULL) {
            adapter_line(adapter, text, value);
        }
    }
    fclose(file);
}

/* Copies text into a vendor field of size bytes: cut and terminated, or,
 * for an unterminated adapter, padded with '.' to the very end. */
static void fill_field(char* field, size_t size, const char* text, int unterminated)
{
    size_t length = strlen(text);
    if (!unterminated) {
        snprintf(field, size, "%s", text);
        return;
    }
    /* For a field of 8 bytes the text abc becomes abc followed by five dots, and a text of 10
       characters keeps its first 8; neither result has a zero byte. */
    if (length > size)
        length = size;
    memcpy(field, text, length);
    memset(field + length, '.', size - length);
}

/* When handle lines give two adapters the same handle, the first one listed answers for both. */
static struct adapter* adapter_of(HBA_HANDLE handle)
{
    for (unsigned i = 0; i < current.adapter_count; ++i)
        if (current.adapters[i].handle == handle)
            return &current.adapters[i];
    return NULL;
}

static HBA_UINT32 get_version(void)
{
    return current.version;
}

static HBA_STATUS load_library(void)
{
    count(&calls.loads);
    read_scenario();
    return current.load_result;
}

static HBA_STATUS free_library(void)
{
    count(&calls.frees);
    return HBA_STATUS_OK;
}

static HBA_UINT32 get_number_of_adapters(void)
{
    count(&calls.counts);
    read_scenario();
    return current.adapter_count;
}

/* The 256 bytes the adapter's name is reported as. */
static void reported_name(const struct adapter* adapter, char* name)
{
    /* A name of 255 characters still fits with its zero byte; from 256 on the buffer is filled
       whole, as for an unterminated adapter. */
    fill_field(name, 256, adapter->name, adapter->unterminated || strlen(adapter->name) >= 256);
}

static HBA_STATUS get_adapter_name(HBA_UINT32 index, char* name)
{
    count(&calls.names);
    if (index >= current.adapter_count)
        return HBA_STATUS_ERROR_ILLEGAL_INDEX;
    reported_name(&current.adapters[index], name);
    return HBA_STATUS_OK;
}

static HBA_HANDLE open_adapter(char* name)
{
    count(&calls.opens);
    for (unsigned i = 0; i < current.adapter_count; ++i) {
        struct adapter* adapter = &current.adapters[i];
        /* One byte more than the reported name, so that a name filling all 256 bytes still ends in
           a zero here. */
        char reported[257] = { 0 };
        reported_name(adapter, reported);
        /* The common library can pass on at most 255 characters. */
        if (strncmp(reported, name, 255) != 0)
            continue;
        /* A handle of 0 tells the caller that the open failed, so it is not counted as open. */
        if (adapter->handle != 0)
            __atomic_fetch_add(&calls.open_adapters, 1, __ATOMIC_SEQ_CST);
        return adapter->handle;
    }
    return 0;
}

static void close_adapter(HBA_HANDLE handle)
{
    count(&calls.closes);
    /* A handle that no adapter has counts as a call but leaves open_adapters as it is. */
    if (adapter_of(handle) != NULL)
        __atomic_fetch_sub(&calls.open_adapters, 1, __ATOMIC_SEQ_CST);
}

static HBA_STATUS get_adapter_attributes(HBA_HANDLE handle, HBA_ADAPTERATTRIBUTES* attributes)
{
    count(&calls.attributes);
    /* Stored before the lookup, so a test also sees a handle that is then refused. */
    __atomic_store_n(&calls.last_handle, handle, __ATOMIC_SEQ_CST);
    const struct adapter* adapter = adapter_of(handle);
    if (adapter == NULL)
        return HBA_STATUS_ERROR_INVALID_HANDLE;
    if (adapter->attributes_fail)
        return HBA_STATUS_ERROR;
    int open_ended = adapter->unterminated;
    memset(attributes, 0, sizeof *attributes);
    fill_field(
        attributes->Manufacturer, sizeof attributes->Manufacturer, "Fake HBA " FAKE_HBA_TAG, open_ended);
    fill_field(attributes->SerialNumber, sizeof attributes->SerialNumber, adapter->serial, open_ended);
    fill_field(attributes->Model, sizeof attributes->Model, adapter->model, open_ended);
    fill_field(
        attributes->ModelDescription, sizeof attributes->ModelDescription, adapter->description, open_ended);
    fill_field(attributes->OptionROMVersion, sizeof attributes->OptionROMVersion, adapter->rom, open_ended);
    fill_field(
        attributes->FirmwareVersion, sizeof attributes->FirmwareVersion, adapter->firmware, open_ended);
    attributes->NodeWWN = adapter->node;
    /* With two port lines and "ports 5" the answer is 5, yet indexes 2 to 4 are refused by
       get_adapter_port_attributes, which checks the real count. */
    attributes->NumberOfPorts
        = adapter->reported_ports >= 0 ? (HBA_UINT32)adapter->reported_ports : adapter->port_count;
    return HBA_STATUS_OK;
}

static HBA_STATUS get_adapter_port_attributes(
    HBA_HANDLE handle, HBA_UINT32 index, HBA_PORTATTRIBUTES* attributes)
{
    count(&calls.ports);
    __atomic_store_n(&calls.last_handle, handle, __ATOMIC_SEQ_CST);
    const struct adapter* adapter = adapter_of(handle);
    if (adapter == NULL)
        return HBA_STATUS_ERROR_INVALID_HANDLE;
    if (index >= adapter->port_count)
        return HBA_STATUS_ERROR_ILLEGAL_INDEX;
    const struct port* port = &adapter->ports[index];
    if (port->fails)
        return HBA_STATUS_ERROR;
    memset(attributes, 0, sizeof *attributes);
    attributes->NodeWWN = adapter->node;
    attributes->PortWWN = port->wwn;
    attributes->PortState = port->state;
    return HBA_STATUS_OK;
}

HBA_STATUS HBA_RegisterLibrary(HBA_ENTRYPOINTS* entries)
{
    count(&calls.registers);
    read_scenario();
    /* What is not offered stays null, or, sparse, as the caller left it. */
    if (!current.sparse)
        memset(entries, 0, sizeof *entries);
    /* Each number is the entry point's place in the record, as given on the null line: "null 2 5"
       withholds LoadLibraryHandler and GetAdapterNameHandler. */
    const int* off = current.null_entry;
    if (!off[1])
        entries->GetVersionHandler = get_version;
    if (!off[2])
        entries->LoadLibraryHandler = load_library;
    if (!off[3])
        entries->FreeLibraryHandler = free_library;
    if (!off[4])
        entries->GetNumberOfAdaptersHandler = get_number_of_adapters;
    if (!off[5])
        entries->GetAdapterNameHandler = get_adapter_name;
    if (!off[6])
        entries->OpenAdapterHandler = open_adapter;
    if (!off[7])
        entries->CloseAdapterHandler = close_adapter;
    if (!off[8])
        entries->GetAdapterAttributesHandler = get_adapter_attributes;
    if (!off[9])
        entries->GetAdapterPortAttributesHandler = get_adapter_port_attributes;
    return current.register_result;
}

struct fakehba_calls* fakehba_counters(void)
{
    return &calls;
}
