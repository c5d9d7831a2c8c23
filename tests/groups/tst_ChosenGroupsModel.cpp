/*
 * Tests the model of chosen newsgroup names. It keeps names sorted and comma-joined, holds each
 * exact name once and refuses names past MaxChosenGroups. Remove drops only the valid row numbers
 * it is given. A QAbstractItemModelTester watches each model, so every insertion and removal must
 * also send consistent model signals.
 */
#include "ChosenGroupsModel.h"

#include "NewsgroupsField.h"

#include <QAbstractItemModelTester>
#include <QtTest>

class TestChosenGroupsModel final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void keepsNamesSortedAndJoined();
    void eachNameOnceAndAtMostTen();
    void removeTakesTheRowsGiven();
};

void TestChosenGroupsModel::keepsNamesSortedAndJoined()
{
    ChosenGroupsModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    // An empty model joins to an empty string.
    QCOMPARE(model.Joined(), QString());
    for (const char *name : {"comp.x", "alt.b", "alt.a"})
        QCOMPARE(model.Add(QString::fromLatin1(name)), ChosenGroupsModel::AddResult::Added);
    QCOMPARE(model.Joined(), QStringLiteral("alt.a,alt.b,comp.x"));
    QCOMPARE(model.data(model.index(0)).toString(), QStringLiteral("alt.a"));
    QCOMPARE(model.rowCount(), 3);
}

void TestChosenGroupsModel::eachNameOnceAndAtMostTen()
{
    ChosenGroupsModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    QCOMPARE(model.Add(QStringLiteral("alt.a")), ChosenGroupsModel::AddResult::Added);
    QCOMPARE(model.Add(QStringLiteral("alt.a")), ChosenGroupsModel::AddResult::AlreadyChosen);
    // Only an exact match counts as chosen: the server tells the two apart.
    QCOMPARE(model.Add(QStringLiteral("Alt.A")), ChosenGroupsModel::AddResult::Added);
    // The loop stops at the limit wherever it starts: alt.a and Alt.A already fill two rows, so
    // the g names from g.0 onward fill the rest.
    for (int i = 0; model.rowCount() < MaxChosenGroups; ++i)
        QCOMPARE(model.Add(QStringLiteral("g.%1").arg(i)), ChosenGroupsModel::AddResult::Added);
    QVERIFY(model.IsFull());
    QCOMPARE(model.Add(QStringLiteral("one.more")), ChosenGroupsModel::AddResult::Full);
    // A name already chosen is no eleventh one.
    QCOMPARE(model.Add(QStringLiteral("alt.a")), ChosenGroupsModel::AddResult::AlreadyChosen);
    QCOMPARE(model.rowCount(), MaxChosenGroups);
    // Clear frees the model to take names again, as the Add that follows shows.
    model.Clear();
    QCOMPARE(model.rowCount(), 0);
    QCOMPARE(model.Add(QStringLiteral("one.more")), ChosenGroupsModel::AddResult::Added);
}

void TestChosenGroupsModel::removeTakesTheRowsGiven()
{
    ChosenGroupsModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    for (const char *name : {"a.1", "a.2", "a.3", "a.4", "a.5"})
        model.Add(QString::fromLatin1(name));
    // Indexes 3, 0 and 1 name a.4, a.1 and a.2. The repeated 3 and the out-of-range 9 and -1 are
    // passed over, which leaves a.3 and a.5.
    model.Remove({3, 0, 3, 9, -1, 1});
    QCOMPARE(model.Chosen(), QStringList({QStringLiteral("a.3"), QStringLiteral("a.5")}));
}

QTEST_GUILESS_MAIN(TestChosenGroupsModel)
#include "tst_ChosenGroupsModel.moc"
