#pragma once

#include <QtGlobal>

// The system's millisecond tick counter as 32 bits: it wraps after about
// 49.7 days, which ElapsedSecondsSince allows for.
quint32 CurrentTickCount();
