/*
 * Declares a PostingHost for tests. The engine's questions (account, newsgroups, subject,
 * description, file list, timeout) are answered from public fields that a test sets beforehand.
 * Each notification is counted, stored or appended to a public list for the test to read back.
 * These fields are plain state shared by the engine and the test, and nothing here sends or reads
 * anything.
 */
#pragma once

#include "FileListModel.h"
#include "PostingHost.h"

#include <QList>
#include <QStringList>

#include <functional>

// A posting host that records every call the engine makes.
class RecordingHost final : public PostingHost
{
public:
    // Returned by value on each CurrentAccount call, so a change a test makes here (port, part
    // size) between runs takes effect at the next call.
    Account Settings;
    QString Newsgroups = QStringLiteral("alt.binaries.test");
    QString Subject;
    QString Description;
    FileListModel List;
    // Seconds, handed to the engine through ServerTimeoutSeconds.
    int TimeoutSeconds = 60;

    QStringList Errors;
    int EnterCount = 0;
    int FinishCount = 0;
    bool ListRed = false;
    QList<qint64> BatchMaximums; // ShowBatchProgress first, then every SetBatchMaximum
    QStringList StatusTexts;
    QList<qint64> ArticleLengths;
    // One inner list per BeginArticleProgress call, in call order; AddBytesSent appends to the
    // last one.
    QList<QList<qint64>> ArticleChunks; // AddBytesSent counts per article
    int ClockStarts = 0;
    qint64 BytesSent = 0;
    // Called after each status text is stored; left empty, nothing is called.
    std::function<void(const QString &)> OnStatusText;

    Account CurrentAccount() const override { return Settings; }
    QString NewsgroupsText() const override { return Newsgroups; }
    QString SubjectText() const override { return Subject; }
    QString DescriptionText() const override { return Description; }
    FileListModel &FileList() override { return List; }
    int ServerTimeoutSeconds() const override { return TimeoutSeconds; }
    void LogError(const QString &message) override;
    void EnterPostingState() override { ++EnterCount; }
    void FinishPosting() override { ++FinishCount; }
    void SetListRed(bool red) override { ListRed = red; }
    void ShowBatchProgress(qint64 batchBytes) override;
    void SetBatchMaximum(qint64 batchBytes) override { BatchMaximums.append(batchBytes); }
    void SetStatusText(const QString &text) override;
    void BeginArticleProgress(qint64 articleLength) override;
    void StartProgressClock() override { ++ClockStarts; }
    void AddBytesSent(qint64 count) override;
};
