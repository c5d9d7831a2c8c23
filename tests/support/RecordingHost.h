#pragma once

#include "FileListModel.h"
#include "PostingHost.h"

#include <QList>
#include <QStringList>

#include <functional>

class PostingEngine;

// A posting host that answers from its fields, and records what an engine
// asks of it and what the engine it watches says of a run.
class RecordingHost final : public PostingHost
{
public:
    Account Settings;
    QString Newsgroups = QStringLiteral("alt.binaries.test");
    QString Subject;
    QString Description;
    FileListModel List;
    int TimeoutSeconds = 60;

    QStringList Errors;
    int EnterCount = 0;
    int FinishCount = 0;
    bool ListRed = false;
    QList<qint64> BatchMaximums; // BatchProgressShown first, then every BatchMaximumChanged
    QStringList StatusTexts;
    QList<qint64> ArticleLengths;
    QList<QList<qint64>> ArticleChunks; // BytesSent counts per article
    int ClockStarts = 0;
    qint64 BytesSent = 0;
    std::function<void(const QString &)> OnStatusText;

    // Records the engine's state and progress signals from now on; the
    // engine must go before the host.
    void Watch(PostingEngine &engine);

    Account CurrentAccount() const override { return Settings; }
    QString NewsgroupsText() const override { return Newsgroups; }
    QString SubjectText() const override { return Subject; }
    QString DescriptionText() const override { return Description; }
    FileListModel &FileList() override { return List; }
    int ServerTimeoutSeconds() const override { return TimeoutSeconds; }
    void LogError(const QString &message) override { Errors.append(message); }
};
