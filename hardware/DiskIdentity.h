#pragma once

// Identity, capacity and geometry queries of one disk: commands through its
// SCSI generic node (fd), and the copies the kernel keeps in sysfs (device:
// the SCSI device's directory name under /sys/class/scsi_device; block: a
// block device name such as sda). Negative results are the codes of
// ScsiTransport.h; texts and copies returned are zero-terminated and the
// caller's, to be freed.

#include <cstdint>

// Copy of the standard INQUIRY data (additional length + 4 bytes, in a
// zero-filled block of at least 256 bytes, so the inq_parse_* fields always
// lie inside it), or null.
char* get_identify_info(int fd);
// The 20-character serial number in bytes 36-55 of the standard INQUIRY
// data, or null.
char* get_unit_sn_from_device_inquiry(int fd);
// The unit serial number of VPD page 80h without its leading blanks, or null.
char* get_unit_sn_from_device_vpd_pg80(int fd);
// Medium rotation rate of VPD page B1h (1: non-rotating); -1 for another
// page or no value.
int get_scsi_disk_medium_rotation_rate(int fd);
// 1 for a non-rotating medium, 0 otherwise; -1 when SG_IO fails.
int is_unit_ssd(int fd);
// Medium rotation rate of the rigid disk drive geometry mode page; -1 for
// another page.
int get_unit_speed(int fd);
// SCSI protocol identifier (0 to 15) of the protocol-specific port mode
// page; -1 for another page or an empty one.
int get_scsi_transport_protocol(int fd);
// The last logical block address, from READ CAPACITY(10) or, beyond its
// range, (16); 0 on any failure.
uint64_t get_disk_capacity(int fd);
// Descriptors in the grown defect list in the given defect list format; 0
// on failure or for a format it does not count.
uint64_t get_defect_data_size(int fd, int format);
// IDENTIFY DEVICE data into buffer (*length bytes); *length receives the
// count transferred. 0, or a code (-4 when fewer than *length came back).
int get_ata_identify_device_info(int fd, unsigned char* buffer, unsigned long* length);
// The 8-character firmware revision of a SATA disk, or null.
char* get_sata_DiskRev(int fd);

// The unit serial number of the device's sysfs vpd_pg80, or null.
char* get_unit_sn_from_sysfs_vpd_pg80(const char* device);
// The 20-character serial number in bytes 36-55 of the device's sysfs
// inquiry, or null.
char* get_unit_sn_from_sysfs_inquiry(const char* device);
// 32 upper-case hexadecimal digits of the first designator in the block
// device's vpd_pg83, or an empty text (null only without memory).
char* get_durableName_from_block_vpd_pg83(const char* block);

// Fields of a get_identify_info copy without leading blanks and trailing
// blanks or zeros, or null for null. inq_parse_rev takes count bytes from
// byte 32 (0 to 224).
char* inq_parse_vendor(const char* inquiry);
char* inq_parse_prodID(const char* inquiry);
char* inq_parse_rev(const char* inquiry, int count);
// Peripheral device type (low 5 bits of byte 0); 0 for null.
int inq_parse_type(char* inquiry);
