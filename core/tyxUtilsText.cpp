// File, directory and text utilities of tyxUtils.
#include <cstring>

#include "core/tyxUtils.h"

std::string tyxUtils::getErrorDescription(int number)
{
    char buffer[256];
    // GNU strerror_r: the result may point into buffer or to a static text.
    return strerror_r(number, buffer, sizeof buffer);
}
