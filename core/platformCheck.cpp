#include "core/platformCheck.h"
void platformCheck::setDirectoryPath() {}
std::string platformCheck::getDirectoryPath() { return "/opt/korvtyx"; }
std::string platformCheck::getStartupFilePath() { return "/opt/korvtyx/vital/korv"; }
