#pragma once
#include <string>
class platformCheck {
public:
    static void setDirectoryPath();
    static std::string getDirectoryPath();
    static std::string getStartupFilePath();
};
