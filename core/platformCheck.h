#pragma once

#include <string>

// Install paths: the install directory and the startup-file prefix from
// which every file name of the system is built. Both are fixed texts.
class platformCheck {
public:
    platformCheck() = delete;

    // Loads the SMBIOS table and checks that it holds a system-information
    // record, writing any problem to syslog, then sets both paths; the paths
    // are set in every case. Takes no lock: the daemon calls it on its main
    // thread before any other thread exists.
    static void setDirectoryPath();

    // "/opt/korvtyx"; callers append a text that begins with "/". Sets the
    // paths first when they are not set. Holds platformCheckLock throughout;
    // safe from any thread and from other units' load-time initialisers.
    static std::string getDirectoryPath();

    // "/opt/korvtyx/vital/korv"; callers append a bare file name. As above.
    static std::string getStartupFilePath();

private:
    friend struct platformCheckAccess;

    // Class-wide texts, empty until set. Function-local statics, so that
    // they exist whenever a load-time initialiser asks for a path.
    static std::string& payloadPath();
    static std::string& tyxStartupFile();
};
