#pragma once

#include <string>

// Test seam of the install paths.
struct platformCheckAccess {
    // While root is not empty, getDirectoryPath() gives root and
    // getStartupFilePath() root + "/vital/korv"; "" restores the fixed paths.
    static void setInstallRoot(const std::string& root);
    // Empties both paths, so the next lookup sets them again.
    static void reset();
};
