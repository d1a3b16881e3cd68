#pragma once

namespace tyx::scsi {

// The percentage used endurance indicator of a SAS SSD's Solid State Media
// page, 0 to 255, as get_sas_ssd_wear reads it, but -1 for a reply that is
// not that page: an indicator of 255 % stays apart from no reading.
int sasSsdWear(int fd);

}  // namespace tyx::scsi
