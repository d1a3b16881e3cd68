#pragma once

#include <sys/stat.h>

namespace tyx::files {

// Test seam: every absolute path of the file-access calls is opened under
// root (a directory path without a trailing slash), which must stay valid
// until it is replaced; nullptr or "" restores the real root.
void setFileRoot(const char* root);

// Test seam: after a successful stat or lstat, adjust may change the status
// of path (the path as the reader formed it, without the root). The object
// must stay valid until it is replaced; nullptr restores the plain calls.
class StatusOverride {
public:
    virtual void adjust(const char* path, struct ::stat& status) const = 0;

protected:
    ~StatusOverride() = default;
};
void setStatusOverride(const StatusOverride* adjuster);

}  // namespace tyx::files
