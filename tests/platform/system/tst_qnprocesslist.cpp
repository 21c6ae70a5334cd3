/*
 * Checks the /proc-based process list against the test's own process and against copies of sleep
 * started under names unique to this run. Each data row asks isRunning() with its prefix before
 * the copy starts, while it runs and after it is killed and reaped, so a row proves both the match
 * and its absence.
 */
#include "platform/system/QnProcessList.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <unistd.h>

// The /proc scan against real processes: a copy of sleep under a name of the test's own.
class TestQnProcessList : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void ownProcessListed();
    void copyOfSleepFoundByPrefix_data();
    void copyOfSleepFoundByPrefix();
    void emptyPrefixNeverRuns();
};

void TestQnProcessList::ownProcessListed()
{
    const QList<QnProcessList::Entry> entries = QnProcessList::snapshot();
    bool found = false;
    for (const QnProcessList::Entry &e : entries) {
        if (e.pid == ::getpid()) {
            found = true;
            QCOMPARE(e.name, QStringLiteral("tst_qnprocesslist"));
            QCOMPARE(e.shortName, QStringLiteral("tst_qnprocessli")); // the kernel keeps 15
        }
    }
    QVERIFY(found);
}

void TestQnProcessList::copyOfSleepFoundByPrefix_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("prefix");
    QTest::addColumn<bool>("running");
    // Every name and prefix holds this run's process id whole: a suite running beside this one
    // has copies of its own.
    const QString name = QStringLiteral("QnS%1Run").arg(::getpid(), 7, 10, QLatin1Char('0'));
    QTest::newRow("whole name") << name << name << true;
    QTest::newRow("prefix") << name << name.left(name.size() - 2) << true;
    // With pid 4321 the name is "QnS0004321Run", 13 characters; the tail makes 26, of which the
    // kernel keeps "QnS0004321RunWi", so this 22-character prefix can only match the full name.
    QTest::newRow("longer than the short name")
        << name + QStringLiteral("WithALongTail") << name + QStringLiteral("WithALong") << true;
    // This prefix agrees with the short name in all 15 characters and differs after them, so true
    // here would mean only the truncated name was compared.
    QTest::newRow("long prefix: only its first 15 agree")
        << name + QStringLiteral("WithALongTail") << name + QStringLiteral("WithAXXX") << false;
    QTest::newRow("other name") << name << name + QStringLiteral("X") << false;
    QTest::newRow("case matters") << name << name.toLower() << false;
}

void TestQnProcessList::copyOfSleepFoundByPrefix()
{
    QFETCH(QString, name);
    QFETCH(QString, prefix);
    QFETCH(bool, running);

    QTemporaryDir dir;
    const QString program = dir.filePath(name);
    // The child is named after the copied file, so /proc shows the row's name rather than the name
    // of sleep.
    QVERIFY(QFile::copy(QStringLiteral("/bin/sleep"), program));
    QVERIFY(QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    // Nothing may match before the start, or the later true would prove nothing.
    QVERIFY(!QnProcessList::isRunning(prefix));

    QProcess sleeper;
    sleeper.start(program, {QStringLiteral("30")});
    QVERIFY(sleeper.waitForStarted());
    // Polled, because the new name may not show at once after waitForStarted returns.
    QTRY_VERIFY(QnProcessList::isRunning(name));
    QCOMPARE(QnProcessList::isRunning(prefix), running);
    sleeper.kill();
    // Waiting for the finish reaps the child, so no entry is left for the last check.
    sleeper.waitForFinished();
    QVERIFY(!QnProcessList::isRunning(prefix));
}

void TestQnProcessList::emptyPrefixNeverRuns()
{
    QVERIFY(!QnProcessList::isRunning(QString()));
    QVERIFY(!QnProcessList::isRunning(QStringLiteral("x"), QStringLiteral("/nonexistent-proc")));
}

QTEST_GUILESS_MAIN(TestQnProcessList)
#include "tst_qnprocesslist.moc"
