#include "TickCount.h"

#include <chrono>

quint32 CurrentTickCount()
{
    const auto since = std::chrono::steady_clock::now().time_since_epoch();
    return quint32(std::chrono::duration_cast<std::chrono::milliseconds>(since).count());
}
