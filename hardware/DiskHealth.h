#pragma once

// Health and environment queries of one disk through its SCSI generic node
// (fd): LOG SENSE and MODE SENSE pages of a SAS or SCSI disk, ATA log reads
// of a SATA disk in ATA PASS-THROUGH(16). Negative results are the codes
// of ScsiTransport.h; copies returned are the caller's, to be freed.

// Most recent temperature of the Informational Exceptions page, 0 to 254;
// -1 for another page or no reading.
int get_unit_temp(int fd);
// Additional sense code * 256 + qualifier of the informational exception
// (0: none); -1 for another page.
int get_sas_health(int fd);
// Copy of the Temperature page (page length + 4 bytes), or null.
unsigned char* get_sas_temp(int fd);
// Temperature / reference temperature of a get_sas_temp copy, or 0.
int sas_parse_current(const unsigned char* page);
int sas_parse_mcot(const unsigned char* page);
// Percentage used endurance indicator, 0 to 255 (255 also for an
// unexpected page).
int get_sas_ssd_wear(int fd);
// Power-on hours of the Background Scan Results page; -1 for another page.
int get_sas_pwron(int fd);
// 1 when the unit reports informational exceptions (DEXCPT clear in the
// Informational Exceptions Control mode page), 0 when not.
int is_unit_smart(int fd);

// One page of the Device Statistics log: on 0, *data is a copy of *length
// bytes.
int get_sata_log(int fd, int page, char** data, unsigned long* length);
// get_sata_log of pages 01h, 07h and 05h.
int get_sata_statlog(int fd, char** data, unsigned long* length);
int get_sata_ssdlog(int fd, char*& data, unsigned long& length);
int get_sata_temp(int fd, char** data, unsigned long* length);
// 1 with the current / specified maximum operating temperature of a
// get_sata_temp copy in *value, or 0 with *value untouched.
int sata_parse_current(const char* page, unsigned long length, int* value);
int sata_parse_mcot(const char* page, unsigned long length, int* value);
// Percentage used endurance indicator, 0 to 255; -1 when the page is not
// supported; 0 for a copy too short; or the log read's code.
int get_sata_ssd_wear(int fd);
// The log read's code; *hours the power-on hours, or -1.
int get_sata_pwron(int fd, int* hours);
// Error log index of the Extended Comprehensive SMART error log (0: no
// error logged); -1 for a log version other than 1.
int get_sata_health(int fd);
// 512-byte copy of SMART log 0Eh, or null.
unsigned char* get_sata_sct_stat(int fd);
