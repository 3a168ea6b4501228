/*
 * Keeps each debug string in a bounded in-memory list shared by all threads, and echoes it to
 * stderr when LARK_DEBUG_OUTPUT is set. sim::DebugLines copies the list under the same lock, and
 * sim::ClearDebugLines empties it.
 */
#include "platform/win/Debug.h"

#include <cstdio>
#include <cstdlib>
#include <deque>
#include <string>

#include "platform/rtl/Mutex.h"
#include "platform/win/SimHooks.h"

namespace {

constexpr size_t kMaxDebugLines = 10000;  // older entries are dropped

constinit Mutex gLinesMutex;
std::deque<std::string> gLines LARK_GUARDED_BY(gLinesMutex);

bool EchoToStderr() {
  // The environment is read once, on first use; setting or clearing the variable later has no
  // effect.
  static const bool echo = std::getenv("LARK_DEBUG_OUTPUT") != nullptr;
  return echo;
}

}  // namespace

void OutputDebugString(const char* outputString) {
  if (outputString == nullptr) return;
  MutexLock lock(gLinesMutex);
  // The oldest line is dropped before the new one is added, so the list never holds more than
  // 10000.
  if (gLines.size() == kMaxDebugLines) gLines.pop_front();
  gLines.emplace_back(outputString);
  if (EchoToStderr()) {
    std::fputs(outputString, stderr);
    // A newline is added only when the string lacks one, so an empty string prints a lone newline.
    if (gLines.back().empty() || gLines.back().back() != '\n') std::fputc('\n', stderr);
  }
}

namespace sim {

std::vector<std::string> DebugLines() {
  MutexLock lock(gLinesMutex);
  return {gLines.begin(), gLines.end()};
}

void ClearDebugLines() {
  MutexLock lock(gLinesMutex);
  gLines.clear();
}

}  // namespace sim
