#pragma once

#include <string>

// printf-style logging through the process's logger. A message is formatted
// (into 4096 bytes, as every component does) only when the logger will
// write it: debug when debug logging is on or the level is 1 or below, info
// at level 2 or below, warning at 3 or below, error below 5. Outside texts
// must be arguments, never the format.
#define TYX_LOG_ERROR(module, ...) ::tyx::log::error(module, __LINE__, __VA_ARGS__)
#define TYX_LOG_WARNING(module, ...) ::tyx::log::warning(module, __LINE__, __VA_ARGS__)
#define TYX_LOG_INFO(module, ...) ::tyx::log::info(module, __LINE__, __VA_ARGS__)
#define TYX_LOG_DEBUG(module, ...) ::tyx::log::debug(module, __LINE__, __VA_ARGS__)
#define TYX_LOG_ALWAYS(module, ...) ::tyx::log::always(module, __LINE__, __VA_ARGS__)

namespace tyx::log {

bool errorEnabled();
bool warningEnabled();
bool infoEnabled();
bool debugEnabled();

void error(const char* module, int line, const char* format, ...) __attribute__((format(printf, 3, 4)));
void warning(const char* module, int line, const char* format, ...) __attribute__((format(printf, 3, 4)));
void info(const char* module, int line, const char* format, ...) __attribute__((format(printf, 3, 4)));
void debug(const char* module, int line, const char* format, ...) __attribute__((format(printf, 3, 4)));
void always(const char* module, int line, const char* format, ...) __attribute__((format(printf, 3, 4)));

}  // namespace tyx::log
