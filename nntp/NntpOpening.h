#pragma once

#include "NntpFailure.h"
#include "ProbeAndLogon.h"

#include <QByteArray>

#include <optional>

// How a conversation judges the server's first words: which greeting and
// which end of the probe and logon let it go on, and what a refusal is called.
// The posting and checking conversations use these rules as they stand; the
// newsgroup dialogues accept other codes and word their refusals their own way.
class NntpOpening
{
public:
    virtual ~NntpOpening() = default;

    // Nothing when the greeting lets the conversation go on.
    virtual std::optional<NntpFailure> JudgeGreeting(const QByteArray &reply) const;
    // step ended the probe and logon (anything but Send); reply is the line
    // that ended it. Nothing when the conversation is logged on.
    virtual std::optional<NntpFailure> JudgeLogon(const ProbeAndLogon::Step &step,
                                                  const QByteArray &reply) const;
};
