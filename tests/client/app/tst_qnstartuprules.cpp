/*
 * Tests QnStartupRules' start-up decisions: whether a launch with "AutoRun" gives way to the
 * receiver, which display scale a start uses and how it is printed, whether the display changed
 * since the values stored in the settings file, the bounded restart loop, and finding and ending a
 * running receiver program. The pure functions are driven by data tables; the overloads that take
 * a COption read and write a settings file that init() places in a new temporary directory before
 * every test function and data row. runningReceiver starts real processes, copies of /bin/sleep
 * under chosen names, and checks which of them survive.
 */
#include "client/app/QnStartupRules.h"

#include "common/settings/COption.h"
#include "platform/system/QnProcessList.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <cmath>
#include <limits>

#include <unistd.h>

// The start-up decisions as tables, and over a real settings file.
namespace {

// NaN and the infinities are the scales the rows below expect to be rejected in favour of 1.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
// Settings group under which dpiScale, rwidth and rheight are read and written.
const QString kSystem = QStringLiteral("system");

} // namespace

class TestQnStartupRules : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void autoRunRule_data();
    void autoRunRule();
    void saneScale_data();
    void saneScale();
    void startScale_data();
    void startScale();
    void startScaleTextFromSettings_data();
    void startScaleTextFromSettings();
    void checkDisplay_data();
    void checkDisplay();
    void checkDisplayStores();
    void restartLoop();
    void firstStartTakesTwoPasses();
    void runningReceiver_data();
    void runningReceiver();

private:
    // Replaced by init() each time, which destroys the previous directory and its settings file,
    // so every row starts from empty settings.
    std::unique_ptr<QTemporaryDir> m_dir;
    // Only a path: nothing creates the file until a COption writes to it.
    QString m_ini;
};

void TestQnStartupRules::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_ini = m_dir->filePath(QStringLiteral("setting.ini"));
}

void TestQnStartupRules::autoRunRule_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("receiverSet");
    QTest::addColumn<bool>("yields");
    QTest::addColumn<bool>("asked");
    // Only the arguments after this first one are meant to be checked for "AutoRun".
    const QString prog = QStringLiteral("/opt/qn/QnLynClient");
    QTest::newRow("AutoRun, receiver set")
        << QStringList{prog, QStringLiteral("AutoRun")} << true << true << true;
    QTest::newRow("AutoRun, receiver not set")
        << QStringList{prog, QStringLiteral("AutoRun")} << false << false << true;
    QTest::newRow("no AutoRun, receiver set") << QStringList{prog} << true << false << false;
    QTest::newRow("AutoRun among others")
        << QStringList{prog, QStringLiteral("-x"), QStringLiteral("AutoRun")} << true << true << true;
    // The argument must equal "AutoRun" exactly: another case or extra characters do not count.
    QTest::newRow("case matters") << QStringList{prog, QStringLiteral("autorun")} << true << false << false;
    QTest::newRow("no prefix match") << QStringList{prog, QStringLiteral("AutoRunX")} << true << false
                                     << false;
}

void TestQnStartupRules::autoRunRule()
{
    QFETCH(QStringList, arguments);
    QFETCH(bool, receiverSet);
    QFETCH(bool, yields);
    QFETCH(bool, asked);
    bool wasAsked = false;
    // The receiver lookup is a callback, so the test can see whether it is consulted: the rows
    // expect it to be called only when an exact "AutoRun" argument is present, e.g. {prog} with
    // the receiver set gives false without asking.
    QCOMPARE(QnStartupRules::yieldsToReceiver(arguments,
                                              [&] {
                                                  wasAsked = true;
                                                  return receiverSet;
                                              }),
             yields);
    // The argument test comes first; without "AutoRun" the callback is never run.
    QCOMPARE(wasAsked, asked);
}

void TestQnStartupRules::saneScale_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<double>("expected");
    QTest::newRow("1") << 1.0 << 1.0;
    QTest::newRow("1.25") << 1.25 << 1.25;
    QTest::newRow("lowest 0.5") << 0.5 << 0.5;
    QTest::newRow("highest 4") << 4.0 << 4.0;
    // Just outside either bound falls back to 1, not to the nearest bound: 0.49 gives 1, not 0.5.
    QTest::newRow("below") << 0.49 << 1.0;
    QTest::newRow("above") << 4.01 << 1.0;
    QTest::newRow("zero") << 0.0 << 1.0;
    QTest::newRow("negative") << -1.5 << 1.0;
    QTest::newRow("NaN") << kNaN << 1.0;
    QTest::newRow("infinity") << kInf << 1.0;
    QTest::newRow("minus infinity") << -kInf << 1.0;
}

void TestQnStartupRules::saneScale()
{
    QFETCH(double, value);
    QFETCH(double, expected);
    QCOMPARE(QnStartupRules::saneScale(value), expected);
}

void TestQnStartupRules::startScale_data()
{
    QTest::addColumn<double>("stored");
    QTest::addColumn<int>("height");
    QTest::addColumn<QString>("text");
    // The rows expect a height of 1050 or more to override the stored scale with the whole number
    // of times 1050 fits: 2160 gives 2, 3149 gives 2, 3150 gives 3, 2099 gives 1.
    QTest::newRow("2160 high: 2 whatever is stored") << 1.25 << 2160 << QStringLiteral("2");
    // Below 1050, the stored scale is used unchanged.
    QTest::newRow("1049 high: the stored 1.25") << 1.25 << 1049 << QStringLiteral("1.25");
    QTest::newRow("3150") << 1.5 << 3150 << QStringLiteral("3");
    QTest::newRow("3149") << 1.5 << 3149 << QStringLiteral("2");
    QTest::newRow("2100") << 1.5 << 2100 << QStringLiteral("2");
    QTest::newRow("2099") << 1.5 << 2099 << QStringLiteral("1");
    QTest::newRow("1050") << 1.5 << 1050 << QStringLiteral("1");
    QTest::newRow("no height, 0.75") << 0.75 << 0 << QStringLiteral("0.75");
    // scaleText keeps six significant digits and drops trailing zeros: 1.2345678 prints as
    // "1.23457", 1.0 as "1".
    QTest::newRow("six digits") << 1.2345678 << 0 << QStringLiteral("1.23457");
    // An out-of-range stored value falls back to 1 before the height is looked at; 800 is below
    // 1050, so 1 stays.
    QTest::newRow("NaN stored") << kNaN << 800 << QStringLiteral("1");
    QTest::newRow("100 stored") << 100.0 << 800 << QStringLiteral("1");
    QTest::newRow("0 stored") << 0.0 << 800 << QStringLiteral("1");
}

void TestQnStartupRules::startScale()
{
    QFETCH(double, stored);
    QFETCH(int, height);
    QFETCH(QString, text);
    QCOMPARE(QnStartupRules::scaleText(QnStartupRules::startScale(stored, height)), text);
}

void TestQnStartupRules::startScaleTextFromSettings_data()
{
    // An invalid QVariant means the key is not written at all.
    QTest::addColumn<QVariant>("dpiScale"); // invalid: absent
    QTest::addColumn<QVariant>("rheight");
    QTest::addColumn<QString>("text"); // "-": none
    QTest::newRow("empty settings") << QVariant() << QVariant() << QStringLiteral("-");
    // With no dpiScale stored there is no start scale at all, even when the stored height alone
    // would give 2.
    QTest::newRow("only rheight") << QVariant() << QVariant(2160) << QStringLiteral("-");
    QTest::newRow("1.5, no height") << QVariant(1.5) << QVariant() << QStringLiteral("1.5");
    QTest::newRow("1.5, 2160") << QVariant(1.5) << QVariant(2160) << QStringLiteral("2");
    // Stored text that reads as NaN, infinity or no number at all gives 1, as the rows here
    // expect.
    QTest::newRow("text nan") << QVariant(QStringLiteral("nan")) << QVariant(900) << QStringLiteral("1");
    QTest::newRow("text inf") << QVariant(QStringLiteral("inf")) << QVariant(900) << QStringLiteral("1");
    QTest::newRow("not a number") << QVariant(QStringLiteral("big")) << QVariant(900) << QStringLiteral("1");
    QTest::newRow("too large") << QVariant(12.0) << QVariant(900) << QStringLiteral("1");
}

void TestQnStartupRules::startScaleTextFromSettings()
{
    QFETCH(QVariant, dpiScale);
    QFETCH(QVariant, rheight);
    QFETCH(QString, text);
    COption settings(m_ini);
    if (dpiScale.isValid())
        settings.setValue(kSystem, QStringLiteral("dpiScale"), dpiScale);
    if (rheight.isValid())
        settings.setValue(kSystem, QStringLiteral("rheight"), rheight);
    // A second reader of the same file; no save call is made in between, so this relies on
    // setValue having reached the file already.
    const COption reread(m_ini);
    const std::optional<QString> result = QnStartupRules::startScaleText(reread);
    QCOMPARE(result.value_or(QStringLiteral("-")), text);
}

void TestQnStartupRules::checkDisplay_data()
{
    QTest::addColumn<double>("stored"); // NaN row uses storedPresent
    QTest::addColumn<bool>("storedPresent");
    QTest::addColumn<int>("storedWidth");
    QTest::addColumn<double>("ratio");
    QTest::addColumn<QSize>("logical");
    QTest::addColumn<bool>("changed");
    QTest::addColumn<bool>("storeSize");
    QTest::addColumn<QSize>("physical");
    // physical is logical times ratio, and only the stored width enters the comparison.
    const QSize fullHd(1920, 1080);
    QTest::newRow("same display") << 1.0 << true << 1920 << 1.0 << fullHd << false << false << fullHd;
    // 1280x720 at ratio 1.5 is 1920x1080, the stored width, so the size is left alone, but the
    // scale differs from the stored 1, so changed is true.
    QTest::newRow("ratio 1.5, same physical width")
        << 1.0 << true << 1920 << 1.5 << QSize(1280, 720) << true << false << fullHd;
    QTest::newRow("first start") << 1.0 << false << 0 << 1.0 << fullHd << true << true << fullHd;
    // A missing scale reads as 1, so with the width matching and ratio 1 nothing changed.
    QTest::newRow("absent scale reads as 1")
        << 1.0 << false << 1920 << 1.0 << fullHd << false << false << fullHd;
    QTest::newRow("other width") << 1.0 << true << 1366 << 1.0 << fullHd << true << true << fullHd;
    QTest::newRow("stored NaN is not a change")
        << kNaN << true << 1920 << 1.0 << fullHd << false << false << fullHd;
    QTest::newRow("stored 100 reads as 1")
        << 100.0 << true << 1920 << 1.0 << fullHd << false << false << fullHd;
    // NaN is read as 1: ratio 2 then differs, while 1920x2 equals the stored 3840, so only the
    // scale counts as changed.
    QTest::newRow("stored NaN, ratio 2")
        << kNaN << true << 3840 << 2.0 << fullHd << true << false << QSize(3840, 2160);
    QTest::newRow("ratio 1.25") << 1.25 << true << 1920 << 1.25 << QSize(1536, 864) << false << false
                                << fullHd;
    // 1281x1.5 is 1921.5 and 721x1.5 is 1081.5, both rounded up to 1922 and 1082; 1922 differs
    // from the stored 0, so the size is stored.
    QTest::newRow("halves away from zero")
        << 1.5 << true << 0 << 1.5 << QSize(1281, 721) << true << true << QSize(1922, 1082);
    // A ratio of NaN or 0 reports nothing changed and nothing to store; the invalid expected size
    // skips the physical comparison.
    QTest::newRow("ratio NaN tells nothing")
        << 1.0 << true << 0 << kNaN << fullHd << false << false << QSize();
    QTest::newRow("ratio 0 tells nothing") << 1.0 << true << 0 << 0.0 << fullHd << false << false << QSize();
}

void TestQnStartupRules::checkDisplay()
{
    QFETCH(double, stored);
    QFETCH(bool, storedPresent);
    QFETCH(int, storedWidth);
    QFETCH(double, ratio);
    QFETCH(QSize, logical);
    QFETCH(bool, changed);
    QFETCH(bool, storeSize);
    QFETCH(QSize, physical);
    const QnStartupRules::DisplayCheck check = QnStartupRules::checkDisplay(
        storedPresent ? std::optional<double>(stored) : std::nullopt, storedWidth, ratio, logical);
    QCOMPARE(check.changed, changed);
    QCOMPARE(check.storeSize, storeSize);
    if (physical.isValid())
        QCOMPARE(check.physical, physical);
}

void TestQnStartupRules::checkDisplayStores()
{
    // This overload both decides and writes: it returns true when anything changed and writes the
    // new values through the COption.
    COption settings(m_ini);
    // First start with empty settings: all three stored.
    QVERIFY(QnStartupRules::checkDisplay(settings, 1.0, QSize(1920, 1080)));
    QCOMPARE(settings.value(kSystem, QStringLiteral("dpiScale")).toDouble(), 1.0);
    QCOMPARE(settings.value(kSystem, QStringLiteral("rwidth")).toInt(), 1920);
    QCOMPARE(settings.value(kSystem, QStringLiteral("rheight")).toInt(), 1080);
    // Same again, through a fresh reader of the file: nothing changed.
    COption again(m_ini);
    QVERIFY(!QnStartupRules::checkDisplay(again, 1.0, QSize(1920, 1080)));
    // Ratio 1.5 over the same physical width: only the scale is stored.
    again.setValue(kSystem, QStringLiteral("rheight"), 1000); // marks that the size is left alone
    // 1280x1.5 is 1920, equal to rwidth, so only dpiScale is rewritten and the 1000 set by hand
    // stays, as the next checks confirm.
    QVERIFY(QnStartupRules::checkDisplay(again, 1.5, QSize(1280, 720)));
    COption third(m_ini);
    QCOMPARE(third.value(kSystem, QStringLiteral("dpiScale")).toDouble(), 1.5);
    QCOMPARE(third.value(kSystem, QStringLiteral("rwidth")).toInt(), 1920);
    QCOMPARE(third.value(kSystem, QStringLiteral("rheight")).toInt(), 1000);
    // With 1.5 now stored, the same display reports no change.
    QVERIFY(!QnStartupRules::checkDisplay(third, 1.5, QSize(1280, 720)));
    // A NaN written by hand is no reason to restart at ratio 1.
    third.setValue(kSystem, QStringLiteral("dpiScale"), QStringLiteral("nan"));
    QVERIFY(!QnStartupRules::checkDisplay(third, 1.0, QSize(1920, 1080)));
}

void TestQnStartupRules::restartLoop()
{
    // Of these exit codes, only -10086 asks for a restart; 0, -1 and 1 do not.
    QVERIFY(QnStartupRules::restartsAfter(-10086));
    QVERIFY(!QnStartupRules::restartsAfter(0));
    QVERIFY(!QnStartupRules::restartsAfter(-1));
    QVERIFY(!QnStartupRules::restartsAfter(1));
    QVERIFY(QnStartupRules::checksDisplay(0));
    // The display is checked only while restarts are below kMaxRestarts, so the loop ends even if
    // every check reports a change.
    QVERIFY(QnStartupRules::checksDisplay(QnStartupRules::kMaxRestarts - 1));
    QVERIFY(!QnStartupRules::checksDisplay(QnStartupRules::kMaxRestarts));
}

void TestQnStartupRules::firstStartTakesTwoPasses()
{
    // The loop as main runs it, on a 1920x1080 display whose ratio follows the start scale.
    int restarts = 0;
    // Trace: pass 1 reads empty settings, so there is no start scale and the ratio is 1;
    // checkDisplay stores 1, 1920 and 1080 and reports a change, so the code asks for a restart.
    // Pass 2 reads scale 1 (1080 is at least 1050), nothing differs, and the code 0 ends the loop.
    int passes = 0;
    for (;;) {
        ++passes;
        // Bounds the loop, so a rule that keeps asking for a restart fails the test instead of
        // spinning.
        QVERIFY(passes < 10);
        // A new reader on each pass, as a restarted process reads the file anew.
        COption settings(m_ini);
        const std::optional<QString> scale = QnStartupRules::startScaleText(settings);
        const double ratio = scale ? scale->toDouble() : 1.0;
        // The physical 1920x1080 divided by the ratio, as the display would report it: ratio 1.5
        // gives 1280x720.
        const QSize logical(qRound(1920 / ratio), qRound(1080 / ratio));
        // && stops at checksDisplay, so once the restart limit is reached the settings are neither
        // read nor written.
        const int code =
            QnStartupRules::checksDisplay(restarts) && QnStartupRules::checkDisplay(settings, ratio, logical)
                ? QnStartupRules::kRestartCode
                : 0;
        if (!QnStartupRules::restartsAfter(code))
            break;
        ++restarts;
    }
    QCOMPARE(passes, 2);
}

void TestQnStartupRules::runningReceiver_data()
{
    // Process names as templates: "%P" stands for the receiver program's name (length characters,
    // unique to this test run), "%H" for its helper's.
    QTest::addColumn<int>("length");
    QTest::addColumn<QStringList>("running");
    QTest::addColumn<bool>("agree");
    QTest::addColumn<int>("outcome");
    QTest::addColumn<QStringList>("remaining");
    // The outcomes are kept as plain ints, so these columns need no metatype for the enum.
    const int notRunning = int(QnStartupRules::ReceiverOutcome::NotRunning);
    const int refused = int(QnStartupRules::ReceiverOutcome::Refused);
    const int ended = int(QnStartupRules::ReceiverOutcome::Ended);
    QTest::newRow("exact, OK: ended") << 11 << QStringList{"%P"} << true << ended << QStringList();
    QTest::newRow("exact, Cancel: nothing ended")
        << 11 << QStringList{"%P"} << false << refused << QStringList{"%P"};
    QTest::newRow("prefix of a longer name: not asked")
        << 11 << QStringList{"%PHelper"} << true << notRunning << QStringList{"%PHelper"};
    QTest::newRow("suffix of a longer name: not asked")
        << 11 << QStringList{"X%P"} << true << notRunning << QStringList{"X%P"};
    // One question covers every process of the receiver: both copies are ended after a single
    // answer.
    QTest::newRow("two processes of it: both ended")
        << 11 << QStringList{"%P", "%P"} << true << ended << QStringList();
    QTest::newRow("beside a longer name: only it ended")
        << 11 << QStringList{"%P", "%PHelper"} << true << ended << QStringList{"%PHelper"};
    // The helper is ended along with the receiver, but on its own it is never a reason to ask.
    QTest::newRow("the helper ended after it")
        << 11 << QStringList{"%P", "%H"} << true << ended << QStringList();
    QTest::newRow("the helper alone: not asked")
        << 11 << QStringList{"%H"} << true << notRunning << QStringList{"%H"};
    // The kernel cuts a short name to 15 characters: a longer program must not pass for it.
    QTest::newRow("15 characters, a longer name cut to them")
        << 15 << QStringList{"%Pxy"} << true << notRunning << QStringList{"%Pxy"};
    QTest::newRow("longer than 15 characters, exact")
        << 17 << QStringList{"%P"} << true << ended << QStringList();
}

void TestQnStartupRules::runningReceiver()
{
    QFETCH(int, length);
    QFETCH(QStringList, running);
    QFETCH(bool, agree);
    QFETCH(int, outcome);
    QFETCH(QStringList, remaining);

    const QString pid = QString::number(::getpid());
    // Names are built from this test's pid and zero-padded to length characters: pid 4321 with
    // length 11 gives "QnR00004321".
    const QString program = QStringLiteral("QnR") + pid.rightJustified(length - 3, QLatin1Char('0'));
    const QString helper = QStringLiteral("QnH") + pid;
    // Takes the name by value, so the table's entries stay templates; %P is replaced before %H.
    const auto expand = [&](QString name) {
        return name.replace(QStringLiteral("%P"), program).replace(QStringLiteral("%H"), helper);
    };

    // Copies of sleep under those names, each seen in /proc under its own name before the check.
    std::vector<std::unique_ptr<QProcess>> processes;
    for (const QString &entry : running) {
        const QString name = expand(entry);
        const QString file = m_dir->filePath(name);
        // A copy of /bin/sleep under the wanted name, so the process runs under that name; a file
        // already copied for an earlier entry of the same row is reused.
        QVERIFY(QFile::exists(file) || QFile::copy(QStringLiteral("/bin/sleep"), file));
        auto process = std::make_unique<QProcess>();
        // The object name keeps the template, so it can be matched against the remaining column
        // afterwards.
        process->setObjectName(entry);
        process->start(file, {QStringLiteral("60")});
        QVERIFY(process->waitForStarted(5000));
        const qint64 id = process->processId();
        // Waits until the snapshot lists this pid under the full expanded name; the 17-character
        // rows need the listed name to be longer than the kernel's 15-character short name.
        QTRY_VERIFY_WITH_TIMEOUT(([&] {
                                     for (const QnProcessList::Entry &e : QnProcessList::snapshot())
                                         if (e.pid == id && e.name == name)
                                             return true;
                                     return false;
                                 }()),
                                 10000);
        processes.push_back(std::move(process));
    }

    int asked = 0;
    const QnStartupRules::ReceiverOutcome result =
        QnStartupRules::settleRunningReceiver(program, helper, [&] {
            // Counts the questions: the rows expect exactly one unless no receiver is found.
            ++asked;
            return agree;
        });
    QCOMPARE(int(result), outcome);
    QCOMPARE(asked, outcome == int(QnStartupRules::ReceiverOutcome::NotRunning) ? 0 : 1);
    for (const std::unique_ptr<QProcess> &process : processes) {
        // Survivors must still be running and are then killed; every process, ended or not, is
        // waited for, so none outlives the row.
        if (remaining.contains(process->objectName())) {
            QVERIFY2(process->state() == QProcess::Running, qPrintable(process->objectName()));
            process->kill();
        }
        QVERIFY(process->waitForFinished(10000));
    }
}

QTEST_GUILESS_MAIN(TestQnStartupRules)
#include "tst_qnstartuprules.moc"
