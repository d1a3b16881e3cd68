/*
 * Turns printf-style calls into finished strings for the process's logger. Each writer made by the
 * macro first asks its level test, so a suppressed message costs no formatting, then hands its
 * arguments and the matching Logger method to formatAndWrite. The logger tests again for
 * everything but always lines, and picks the sink.
 */
#include "core/Log.h"

#include <cstdarg>
#include <cstdio>

#include "core/Logger.h"

namespace tyx::log {
namespace {

using Writer = void (CoreLogging::Logger::*)(std::string, std::string, int32_t);

void formatAndWrite(Writer writer, const char* module, int line, const char* format, va_list args)
{
    // vsnprintf cuts a longer message to 4095 characters plus the terminating null; the rest is
    // dropped.
    char message[4096];
    std::vsnprintf(message, sizeof message, format, args);
    (CoreLogging::Logger::getInstance()->*writer)(message, module, line);
}

}  // namespace

// Levels up to 4 pass; 6 and 12 do not.
bool errorEnabled()
{
    return CoreLogging::Logger::getInstance()->getLoglevel() < 5;
}

bool warningEnabled()
{
    return CoreLogging::Logger::getInstance()->getLoglevel() <= 3;
}

bool infoEnabled()
{
    return CoreLogging::Logger::getInstance()->getLoglevel() <= 2;
}

bool debugEnabled()
{
    auto* logger = CoreLogging::Logger::getInstance();
    return logger->getDebugLoglevel() == 1 || logger->getLoglevel() <= 1;
}

// The level test runs before va_start, so the early return owes no va_end.
#define TYX_DEFINE_WRITER(name, enabled, method)                                                             \
    void name(const char* module, int line, const char* format, ...)                                         \
    {                                                                                                        \
        if (!(enabled))                                                                                      \
            return;                                                                                          \
        va_list args;                                                                                        \
        va_start(args, format);                                                                              \
        formatAndWrite(&CoreLogging::Logger::method, module, line, format, args);                            \
        va_end(args);                                                                                        \
    }

TYX_DEFINE_WRITER(error, errorEnabled(), error)
TYX_DEFINE_WRITER(warning, warningEnabled(), warning)
TYX_DEFINE_WRITER(info, infoEnabled(), info)
TYX_DEFINE_WRITER(debug, debugEnabled(), debug)
TYX_DEFINE_WRITER(always, true, always)

#undef TYX_DEFINE_WRITER

}  // namespace tyx::log
