#pragma once

namespace tyx::files {

// Test seam: every absolute path of the file-access calls is opened under
// root (a directory path without a trailing slash), which must stay valid
// until it is replaced; nullptr or "" restores the real root.
void setFileRoot(const char* root);

}  // namespace tyx::files
