#pragma once

// What every disk query shares: the completion check of an SG_IO request,
// the sysfs readers of a SCSI device (named by its host:channel:target:lun
// directory under /sys/class/scsi_device) with their directory filters,
// and four CSMI queries through a SAS driver's control node. Texts and
// blocks returned are the caller's, to be released with free.
//
// Result codes of the command queries here and in DiskHealth.h and
// DiskIdentity.h: 0 success (or a value of 0 or more), -1 wrong page or no
// value, -2 the SG_IO request failed, -3 command error, -4 short reply, -6
// no memory, -7 ILLEGAL REQUEST, -9 ABORTED COMMAND.

#include <dirent.h>
#include <scsi/sg.h>

#include <cstddef>
#include <cstdint>

// Judges a request SG_IO has finished: 0 with the transferred count, -3
// with the count, or -7 / -9 (ILLEGAL REQUEST / ABORTED COMMAND in the
// sense data) with 0. caller names the query in the debug line.
int process_scsi_completion(const sg_io_hdr* request, size_t* transferred, const char* caller);

// The size attribute of the device's block device; 0 when it has none, all
// ones when the attribute cannot be read.
uint64_t get_BlockSize(const char* device);
// The size attribute under /sys/devices of a device path; all ones when
// unreadable.
uint64_t get_PciBlockSize(const char* path);
// The name of the device's SCSI generic node (sg3, or scsi_generic:sg3 in
// the older layout), or null.
char* get_ScsiGeneric(const char* device);
// The peripheral type attribute; all ones when unreadable.
uint32_t get_DiskType(const char* device);
// First lines of the model, rev, vendor and state attributes, or null.
char* get_DiskModel(const char* device);
char* get_sas_DiskRev(const char* device);
char* get_DiskVendor(const char* device);
char* get_DiskState(const char* device);
// True when the type attribute reads as 0 (a direct-access block device).
bool is_direct_access_block_device(const char* device);

// scandir filters: names beginning with "block:" or "sd"; with "sg" or
// "scsi_generic:".
int blockEntryFilter(const struct dirent* entry);
int sgEntryFilter(const struct dirent* entry);

// CSMI requests on a SAS driver's control node (opened read-only for the
// one request). Each returns the whole request block after a successful
// ioctl (the driver's return code in it is not examined), or null. The
// first controller number a query sees becomes its controller 0.
unsigned char* SasGetHbaConfig(unsigned controller, const char* path);
// sasAddress: up to eight pairs of hexadecimal digits.
unsigned char* SasGetScsiAddress(unsigned controller, const char* path, const char* sasAddress);
unsigned char* SasGetHbaConnector(unsigned controller, const char* path);
unsigned char* SasGetLocation(
    unsigned controller, const char* path, int hostIndex, int pathId, int targetId, int lun);
