#pragma once

#include <string>

// Sysfs link and name handling shared by the generic controller and the
// generic factory.
namespace tyx::storage {

// The target of the symbolic link at path, terminated; false with error
// set when it cannot be read or fills the 256-byte buffer (a target that
// may have been cut is not used).
bool readLinkTarget(const char* path, std::string& target, int& error);

// The decimal number right behind the first marker ("/ata", "/host") in
// text; -1 when there is no marker, no digit behind it, or the number does
// not fit an int.
int numberAfter(const std::string& text, const char* marker);

// The name of the SCSI generic node of a SCSI device ("sg3"; the older
// layout's "scsi_generic:sg3" loses its prefix); empty when there is none
// or the name is not sg followed by digits, so "/dev/" + name is a node.
std::string scsiGenericNode(const char* device);
// That name from a scsi_generic entry name, or empty.
std::string scsiGenericName(std::string entry);

// The last PCI address in a SCSI host's link target (up to 12 characters
// after the '/' that starts it): the PCI function nearest to the host.
// Empty when there is none.
std::string lastPciAddress(const std::string& target);

}  // namespace tyx::storage

namespace tyx::storage {

// get_sysfs_str of a host port's attribute (the port's path followed by
// suffix); null when there is no text, or when the path would be cut (a
// debug line under moduleTag then names the port).
char* readPortAttribute(const std::string& port, const char* suffix, const char* moduleTag);

}  // namespace tyx::storage
