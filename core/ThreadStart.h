#pragma once

#include <pthread.h>

namespace tyx {

using ThreadFunction = void* (*)(void*);

// pthread_create with default attributes. 0 when the thread runs; otherwise
// the error number, and thread is not valid (never join it).
int createThread(pthread_t& thread, ThreadFunction start, void* arg);

}  // namespace tyx
