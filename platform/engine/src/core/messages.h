// The engine's message queue. It lives outside the engine state so that the messages of a failed
// h3dInit or of calls made before it can still be read.
#pragma once

#include <string>

namespace h3d {

enum class Level { Error = 1, Warning = 2, Info = 3, Debug = 4 };

// Queues a message (printf-style); dropped when its level is above the MaxLogLevel option, or
// when there is no memory left for it.
void postMessage(Level level, const char* format, ...) noexcept __attribute__((format(printf, 2, 3)));

// Pops the oldest message into text/level/time; false when the queue is empty.
bool popMessage(std::string& text, int& level, float& time);

// Options of the queue (MaxLogLevel, MaxNumMessages).
int maxLogLevel();
void setMaxLogLevel(int level);
int maxNumMessages();
void setMaxNumMessages(int count);

// Seconds since the queue was first used; the messages' time stamps.
float engineTime();

}  // namespace h3d
