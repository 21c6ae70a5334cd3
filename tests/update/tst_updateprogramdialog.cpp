/*
 * Checks UpdateProgramDialog offscreen: the names, classes and geometry of its form, its logo and
 * its buttons for each setting, its size and notes texts, its scroll reach, and its progress bar
 * from 64-bit byte counts. Each case builds its own dialog; the cases that download point the
 * dialog's UpdateMain at m_env's environment and call UpdateTestEnv::check before they show it.
 * Accept moves the stacked widget from "page" to "page_2" at once and to "page_3" when
 * downloadFinished arrives; install then emits startInstall, accepts the dialog and starts the
 * package through the elevation. A failed verification rejects and hides the dialog, which can
 * then be shown and used again. init clears the recorded calls, exits and routes between cases.
 */
#include "tests/fixtures/ui/QnWindowTest.h"
#include "tests/update/UpdateTestEnv.h"
#include "update/src/UpdateProgramDialog.h"
#include "update/src/UpdateProgress.h"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QStackedWidget>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTextEdit>
#include <QTranslator>

// The update dialog offscreen: its form, its texts from 64-bit sizes, its pages through a whole
// download from the loopback fixture, and the updater's translation.
class TestUpdateProgramDialog : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void form_data();
    void form();
    void appTypeLogo_data();
    void appTypeLogo();
    void forcedHidesIgnoreAndClose();
    void sizeAndNotes_data();
    void sizeAndNotes();
    void notesScrollAboveButtons();
    void progress_data();
    void progress();
    void acceptDownloadInstall();
    void failedDownloadRejects();
    void ignoreAndClose();
    void translation_data();
    void translation();

private:
    // Finds a child by object name; the result is null when there is none, so cases that depend on
    // presence check it with QVERIFY.
    template<typename T> T *child(UpdateProgramDialog &dialog, const char *name)
    {
        return dialog.findChild<T *>(QLatin1String(name));
    }

    UpdateTestEnv m_env;
};

void TestUpdateProgramDialog::initTestCase()
{
    // Starts m_env once for every case in the run.
    QnWindowTest::guardResources();
    QVERIFY(m_env.start());
}

void TestUpdateProgramDialog::init()
{
    m_env.elevation->clear();
    m_env.exits.clear();
    m_env.cloud.clearRoutes();
}

// Each geometry is relative to the widget's own parent; for example progressBar at 20,20 sits
// inside a stacked page, not at that point of the dialog.
void TestUpdateProgramDialog::form_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("className");
    QTest::addColumn<QRect>("geometry");
    QTest::newRow("label") << "label"
                           << "QLabel" << QRect(210, 50, 67, 67);
    QTest::newRow("label_2") << "label_2"
                             << "QLabel" << QRect(174, 120, 91, 30);
    QTest::newRow("versionlabel") << "versionlabel"
                                  << "QLabel" << QRect(264, 123, 141, 21);
    QTest::newRow("label_3") << "label_3"
                             << "QLabel" << QRect(20, 10, 91, 21);
    QTest::newRow("closeButton") << "closeButton"
                                 << "QPushButton" << QRect(460, 10, 17, 17);
    QTest::newRow("sizelabel") << "sizelabel"
                               << "QLabel" << QRect(230, 160, 35, 23);
    QTest::newRow("label_4") << "label_4"
                             << "QLabel" << QRect(220, 190, 71, 16);
    QTest::newRow("textEdit") << "textEdit"
                              << "QTextEdit" << QRect(60, 210, 400, 81);
    QTest::newRow("stackedWidget") << "stackedWidget"
                                   << "QStackedWidget" << QRect(7, 285, 485, 81);
    QTest::newRow("horizontalLayoutWidget") << "horizontalLayoutWidget"
                                            << "QWidget" << QRect(10, 20, 471, 61);
    QTest::newRow("progressBar") << "progressBar"
                                 << "QProgressBar" << QRect(20, 20, 400, 17);
    QTest::newRow("updatelabel") << "updatelabel"
                                 << "QLabel" << QRect(200, 40, 91, 21);
    QTest::newRow("valuelabel") << "valuelabel"
                                << "QLabel" << QRect(430, 17, 40, 21);
    QTest::newRow("installBtn") << "installBtn"
                                << "QPushButton" << QRect(170, 20, 121, 40);
}

// Besides the row's widget, every row checks the fixed parts: a 518 by 388 dialog, a 500 by 370
// frame whose minimum and maximum sizes are equal, the accept button's text, "page" as the first
// page and read-only notes. A new dialog already has its UpdateMain and reports isDownloadFinished
// as true.
void TestUpdateProgramDialog::form()
{
    QFETCH(QString, name);
    QFETCH(QString, className);
    QFETCH(QRect, geometry);
    UpdateProgramDialog dialog;
    QCOMPARE(dialog.size(), QSize(518, 388));
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Dialog"));
    QVERIFY(dialog.testAttribute(Qt::WA_TranslucentBackground));
    QVERIFY(dialog.windowFlags() & Qt::Tool);
    QWidget *frame = child<QWidget>(dialog, "updatebackframe");
    QVERIFY(frame);
    QCOMPARE(frame->minimumSize(), QSize(500, 370));
    QCOMPARE(frame->maximumSize(), QSize(500, 370));
    QWidget *widget = dialog.findChild<QWidget *>(name);
    QVERIFY(widget);
    QVERIFY(widget->inherits(className.toLatin1().constData()));
    QCOMPARE(widget->geometry(), geometry);
    QVERIFY(child<QPushButton>(dialog, "ignoreBtn"));
    QCOMPARE(child<QPushButton>(dialog, "acceptBtn")->text(), QString::fromUtf8("更新"));
    QCOMPARE(child<QStackedWidget>(dialog, "stackedWidget")->currentWidget()->objectName(),
             QStringLiteral("page"));
    QVERIFY(child<QTextEdit>(dialog, "textEdit")->isReadOnly());
    QVERIFY(dialog.updateMain());
    QVERIFY(dialog.isDownloadFinished());
}

void TestUpdateProgramDialog::appTypeLogo_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("style");
    QTest::newRow("1") << 1 << "border-image: url(:/resource/lynServerlogo.png);";
    QTest::newRow("2") << 2 << "border-image: url(:/resource/lynjieshou.png);";
    QTest::newRow("3 keeps the logo") << 3 << "border-image: url(:/resource/lynjieshou.png);";
}

// setAppType(2) goes first, so that the row for type 3 shows that an unknown type keeps the logo
// of the previous setting.
void TestUpdateProgramDialog::appTypeLogo()
{
    QFETCH(int, type);
    QFETCH(QString, style);
    UpdateProgramDialog dialog;
    dialog.setAppType(2);
    dialog.setAppType(type);
    QCOMPARE(child<QLabel>(dialog, "label")->styleSheet(), style);
}

// A forced update hides ignore and close but keeps accept; setting it back to false shows both
// again.
void TestUpdateProgramDialog::forcedHidesIgnoreAndClose()
{
    UpdateProgramDialog dialog;
    dialog.setForceUpdate(true);
    QVERIFY(child<QPushButton>(dialog, "ignoreBtn")->isHidden());
    QVERIFY(child<QPushButton>(dialog, "closeButton")->isHidden());
    QVERIFY(!child<QPushButton>(dialog, "acceptBtn")->isHidden());
    dialog.setForceUpdate(false);
    QVERIFY(!child<QPushButton>(dialog, "ignoreBtn")->isHidden());
    QVERIFY(!child<QPushButton>(dialog, "closeButton")->isHidden());
}

// The size is in whole MiB rounded down: 1048575 bytes gives "0M", and 5368709120 bytes divided by
// 1048576 gives "5120M", a byte count larger than a 32-bit int can hold.
void TestUpdateProgramDialog::sizeAndNotes_data()
{
    QTest::addColumn<qlonglong>("totalSize");
    QTest::addColumn<QString>("sizeText");
    QTest::newRow("3 MiB") << qlonglong(3145728) << "3M";
    QTest::newRow("just under 1 MiB") << qlonglong(1048575) << "0M";
    QTest::newRow("5 GiB") << qlonglong(5368709120) << "5120M";
}

void TestUpdateProgramDialog::sizeAndNotes()
{
    QFETCH(qlonglong, totalSize);
    QFETCH(QString, sizeText);
    UpdateProgramDialog dialog;
    // The environment is set before setUpdateInfo, which opens update.ini in the program folder
    // and so makes the "config" entry checked below.
    dialog.updateMain()->setEnvironment(m_env.environment());
    // Notes with HTML tags and a line break must come back unchanged as plain text, so they are
    // not taken as markup.
    const QString notes = QStringLiteral("<b>bold?</b>\nline 2");
    dialog.setUpdateInfo({{"totalsize", totalSize}, {"content", notes}, {"ver", "1.0.7"}, {"state", 1}});
    QCOMPARE(child<QLabel>(dialog, "sizelabel")->text(), sizeText);
    QCOMPARE(child<QLabel>(dialog, "versionlabel")->text(), QStringLiteral("V1.0.7"));
    // The version is shown in plain text with a "V" in front, so "1.0.7" becomes "V1.0.7" and
    // nothing in it is taken as markup.
    QCOMPARE(child<QLabel>(dialog, "versionlabel")->textFormat(), Qt::PlainText);
    QCOMPARE(child<QTextEdit>(dialog, "textEdit")->toPlainText(), notes); // shown as it stands
    QVERIFY(QFileInfo::exists(m_env.appDir() + "/config")); // update.ini opened in the program folder
    // onUpdateInfo replaces both the size, formatted by UpdateProgress::sizeText, and the notes.
    dialog.onUpdateInfo(2 * totalSize, "later");
    QCOMPARE(child<QLabel>(dialog, "sizelabel")->text(), UpdateProgress::sizeText(2 * totalSize));
    QCOMPARE(child<QTextEdit>(dialog, "textEdit")->toPlainText(), QStringLiteral("later"));
}

// Long notes scroll to their end through the lower arrow of their scroll bar, which is not under
// the button area, and no part of the notes box is covered by it.
void TestUpdateProgramDialog::notesScrollAboveButtons()
{
    UpdateProgramDialog dialog;
    dialog.updateMain()->setEnvironment(m_env.environment());
    QStringList lines;
    // Twelve lines are more than the 81-pixel notes box shows at once, so the scroll bar has a
    // range.
    for (int i = 1; i <= 12; ++i)
        lines << QStringLiteral("%1. 修复若干已知问题").arg(i);
    dialog.setUpdateInfo(
        {{"totalsize", 1048576}, {"content", lines.join('\n')}, {"ver", "1.0.7"}, {"state", 1}});
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    auto *notes = child<QTextEdit>(dialog, "textEdit");
    const QRect box(notes->mapTo(&dialog, QPoint(0, 0)), notes->size());
    // The four corners and the middle of the bottom edge must each hit the notes box or one of its
    // own children, such as its viewport or scroll bar, and never a sibling laid over it.
    for (const QPoint &p : {box.topLeft(), box.bottomLeft(), QPoint(box.center().x(), box.bottom()),
                            box.bottomRight(), box.topRight()}) {
        QWidget *at = dialog.childAt(p);
        QVERIFY2(at && (at == notes || notes->isAncestorOf(at)),
                 qPrintable(
                     QStringLiteral("%1,%2 shows %3").arg(p.x()).arg(p.y()).arg(at ? at->objectName() : "")));
    }
    QScrollBar *bar = notes->verticalScrollBar();
    QVERIFY(bar->isVisible() && bar->maximum() > 0);
    // Builds a style option that matches the bar's own state, so that the style gives the real
    // rectangle of the lower arrow, SC_ScrollBarAddLine.
    QStyleOptionSlider option;
    option.initFrom(bar);
    option.orientation = Qt::Vertical;
    option.minimum = bar->minimum();
    option.maximum = bar->maximum();
    option.sliderPosition = bar->sliderPosition();
    option.sliderValue = bar->value();
    option.singleStep = bar->singleStep();
    option.pageStep = bar->pageStep();
    option.subControls = QStyle::SC_All;
    const QRect arrow =
        bar->style()->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarAddLine, bar);
    QVERIFY(arrow.isValid());
    const QPoint arrowAt = bar->mapTo(&dialog, arrow.center());
    // Clicks whatever widget is on top at the arrow's centre, at most 100 times, until the bar
    // reaches its maximum; if another widget covered the arrow, the clicks would not move the bar
    // and the final comparison would fail.
    for (int i = 0; i < 100 && bar->value() < bar->maximum(); ++i) {
        QWidget *target = dialog.childAt(arrowAt);
        QVERIFY(target);
        QTest::mouseClick(target, Qt::LeftButton, {}, target->mapFrom(&dialog, arrowAt));
    }
    QCOMPARE(bar->value(), bar->maximum());
}

// The bar's int range holds the counts unchanged when they fit; 5 GiB is divided by 4 for both,
// giving a maximum of 1342177280, and 5368709119 divided by 4 is 1342177279 after integer
// rounding. The label is rounded down, so one byte short reads 99%.
void TestUpdateProgramDialog::progress_data()
{
    QTest::addColumn<qlonglong>("received");
    QTest::addColumn<qlonglong>("total");
    QTest::addColumn<QString>("label");
    QTest::addColumn<int>("maximum");
    QTest::addColumn<int>("value");
    QTest::newRow("512 of 2048") << qlonglong(512) << qlonglong(2048) << "25%" << 2048 << 512;
    // A total of zero or below leaves the bar at its defaults of 100 and 0, and the label at "0%".
    QTest::newRow("total 0: unchanged") << qlonglong(10) << qlonglong(0) << "0%" << 100 << 0;
    QTest::newRow("total negative: unchanged") << qlonglong(10) << qlonglong(-1) << "0%" << 100 << 0;
    QTest::newRow("5 GiB, one byte short")
        << qlonglong(5368709119) << qlonglong(5368709120) << "99%" << 1342177280 << 1342177279;
    QTest::newRow("5 GiB, whole") << qlonglong(5368709120) << qlonglong(5368709120) << "100%" << 1342177280
                                  << 1342177280;
}

void TestUpdateProgramDialog::progress()
{
    QFETCH(qlonglong, received);
    QFETCH(qlonglong, total);
    QFETCH(QString, label);
    QFETCH(int, maximum);
    QFETCH(int, value);
    UpdateProgramDialog dialog;
    QProgressBar *bar = child<QProgressBar>(dialog, "progressBar");
    dialog.setDownloadPercent(received, total);
    QCOMPARE(child<QLabel>(dialog, "valuelabel")->text(), label);
    QCOMPARE(bar->maximum(), maximum);
    QCOMPARE(bar->value(), value);
}

void TestUpdateProgramDialog::acceptDownloadInstall()
{
    // A .deb package of 250000 bytes, so that accept downloads something and install runs apt-get.
    const QByteArray bytes = packageBytes(250000);
    m_env.offerPackage("/dl/QnLynClient_1.0.7_amd64.deb", bytes);
    UpdateProgramDialog dialog;
    dialog.updateMain()->setEnvironment(m_env.environment());
    QVERIFY(UpdateTestEnv::check(*dialog.updateMain()));
    dialog.setAppType(1);
    // The forced flag and update info come from UpdateMain after check, as the program would pass
    // them on.
    dialog.setForceUpdate(dialog.updateMain()->isForceUpdate());
    dialog.setUpdateInfo(dialog.updateMain()->getUpdateInfo());
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));

    QSignalSpy finished(dialog.updateMain(), &UpdateMain::downloadFinished);
    QStackedWidget *pages = child<QStackedWidget>(dialog, "stackedWidget");
    QTest::mouseClick(child<QPushButton>(dialog, "acceptBtn"), Qt::LeftButton);
    // page_2 is shown at once, while the download is still running.
    QCOMPARE(pages->currentWidget()->objectName(), QStringLiteral("page_2"));
    QVERIFY(finished.wait(10000));
    QCOMPARE(pages->currentWidget()->objectName(), QStringLiteral("page_3"));
    QCOMPARE(child<QLabel>(dialog, "valuelabel")->text(), QStringLiteral("100%"));
    QVERIFY(dialog.isDownloadFinished());

    QSignalSpy startInstall(&dialog, &UpdateProgramDialog::startInstall);
    // Install emits startInstall once and accepts the dialog; since the user is not an
    // administrator, the one call is an elevated apt-get of the relative .deb path, and the
    // program does not end.
    QTest::mouseClick(child<QPushButton>(dialog, "installBtn"), Qt::LeftButton);
    QCOMPARE(startInstall.size(), 1);
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    const QList<QnFakeElevation::Call> calls = m_env.elevation->calls();
    QCOMPARE(calls.size(), 1);
    QVERIFY(calls.at(0).elevated);
    QCOMPARE(calls.at(0).start.program, QStringLiteral("apt-get"));
    QCOMPARE(calls.at(0).start.arguments, (QStringList{"install", "-y", "./QnLynClient_1.0.7_amd64.deb"}));
    QVERIFY(m_env.exits.isEmpty()); // not administrator: the program stays
}

void TestUpdateProgramDialog::failedDownloadRejects()
{
    const QByteArray bytes = packageBytes(1000);
    // Offers the package with an MD5 of 32 'e' characters that its bytes do not have, so the
    // download fails verification.
    m_env.offerPackage("/dl/setup.bin", bytes, bytes.size(), QString(32, 'e'));
    UpdateProgramDialog dialog;
    dialog.updateMain()->setEnvironment(m_env.environment());
    QVERIFY(UpdateTestEnv::check(*dialog.updateMain()));
    dialog.setUpdateInfo(dialog.updateMain()->getUpdateInfo());
    dialog.show();
    QSignalSpy rejected(&dialog, &QDialog::rejected);
    QTest::mouseClick(child<QPushButton>(dialog, "acceptBtn"), Qt::LeftButton);
    // A failed download rejects and hides the dialog within 10 seconds; downloadFailure reports
    // Verification and nothing is started.
    QVERIFY(rejected.wait(10000));
    QVERIFY(!dialog.isDownloadFinished());
    QCOMPARE(dialog.updateMain()->downloadFailure(), UpdateFailure::Verification);
    QVERIFY(m_env.elevation->calls().isEmpty());
    QVERIFY(!dialog.isVisible());

    // Shown again, the dialog starts from its first page with its buttons, and works.
    m_env.offerPackage("/dl/setup.bin", bytes);
    QVERIFY(UpdateTestEnv::check(*dialog.updateMain()));
    dialog.setUpdateInfo(dialog.updateMain()->getUpdateInfo());
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QStackedWidget *pages = child<QStackedWidget>(dialog, "stackedWidget");
    QCOMPARE(pages->currentWidget()->objectName(), QStringLiteral("page"));
    QVERIFY(child<QPushButton>(dialog, "acceptBtn")->isVisible());
    QVERIFY(child<QPushButton>(dialog, "ignoreBtn")->isVisible());
    QCOMPARE(child<QProgressBar>(dialog, "progressBar")->value(), 0);
    QCOMPARE(child<QLabel>(dialog, "valuelabel")->text(), QStringLiteral("0%"));
    QSignalSpy finished(dialog.updateMain(), &UpdateMain::downloadFinished);
    QTest::mouseClick(child<QPushButton>(dialog, "acceptBtn"), Qt::LeftButton);
    QVERIFY(finished.wait(10000));
    QCOMPARE(pages->currentWidget()->objectName(), QStringLiteral("page_3"));
    QVERIFY(dialog.isDownloadFinished());
    QVERIFY(child<QPushButton>(dialog, "installBtn")->isVisible());
}

// Ignore rejects the dialog and hides it; close only has to hide it, so its result is not checked.
void TestUpdateProgramDialog::ignoreAndClose()
{
    UpdateProgramDialog dialog;
    dialog.show();
    QTest::mouseClick(child<QPushButton>(dialog, "ignoreBtn"), Qt::LeftButton);
    QCOMPARE(dialog.result(), int(QDialog::Rejected));
    QVERIFY(!dialog.isVisible());
    dialog.show();
    QTest::mouseClick(child<QPushButton>(dialog, "closeButton"), Qt::LeftButton);
    QVERIFY(!dialog.isVisible());
}

// Lookups are made by context and source text: the same "OK" has different translations under
// UpdateMain and under QObject.
void TestUpdateProgramDialog::translation_data()
{
    QTest::addColumn<QString>("context");
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("translation");
    QTest::newRow("error") << "UpdateMain"
                           << "error" << QString::fromUtf8("错误");
    QTest::newRow("upgrade failed")
        << "UpdateMain"
        << "The upgrade failed, please go to the official website to download again"
        << QString::fromUtf8("升级失败，请去官网进行下载");
    QTest::newRow("UpdateMain OK") << "UpdateMain"
                                   << "OK" << QString::fromUtf8("确认");
    QTest::newRow("Warm Remind") << "QObject"
                                 << "Warm Remind" << QString::fromUtf8("警告");
    QTest::newRow("administrator needed")
        << "QObject"
        << "The respect customer, need administrator privileges to run the upgrade process"
        << QString::fromUtf8("尊敬的客户，需要管理员权限才能运行升级程序");
    QTest::newRow("QObject OK") << "QObject"
                                << "OK" << QString::fromUtf8("确定");
    QTest::newRow("write failed") << "UpdateDownloader"
                                  << "write %1 file failed" << QString::fromUtf8("写入%1文件失败");
}

void TestUpdateProgramDialog::translation()
{
    QFETCH(QString, context);
    QFETCH(QString, source);
    QFETCH(QString, translation);
    UpdateMain main; // registers the updater's resources
    QTranslator translator;
    QVERIFY(translator.load(QStringLiteral(":/resource/update.qm")));
    // The contexts and sources are ASCII, so Latin-1 bytes give exactly the keys that
    // QTranslator::translate looks up.
    QCOMPARE(translator.translate(context.toLatin1().constData(), source.toLatin1().constData()),
             translation);
}

QTEST_MAIN(TestUpdateProgramDialog)
#include "tst_updateprogramdialog.moc"
