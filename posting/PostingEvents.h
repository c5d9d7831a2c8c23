#pragma once

#include "ArticleRecord.h"

#include <QMetaType>

// How a run ended. Done only when every row of the batch was accepted.
enum class RunOutcome {
    Done,
    Failed,    // a server, socket or time-out failure; the rows are kept
    Cancelled, // Stop (or Ctrl+C); the rows are kept
};

Q_DECLARE_METATYPE(RunOutcome)
