// The application controller's word to the user after the update dialog closed: which tip a
// download's end calls for, and the verification tip's text in the program's catalogue.
#include "client/app/QnMainControl.h"
#include "resources/QnResources.h"

#include <QTranslator>
#include <QtTest>

// Registering these two enums as metatypes is what lets addColumn and QFETCH below carry them as
// table columns.
Q_DECLARE_METATYPE(UpdateFailure)
Q_DECLARE_METATYPE(QnMainControl::UpdateTip)

class TestQnMainControl : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void updateTip_data();
    void updateTip();
    void verificationTipInChinese();
};

void TestQnMainControl::updateTip_data()
{
    QTest::addColumn<bool>("started"); // progress was reported while the dialog showed
    QTest::addColumn<bool>("failed");  // a download failed while it showed
    QTest::addColumn<UpdateFailure>("failure");
    QTest::addColumn<bool>("finished"); // the dialog's last download result
    QTest::addColumn<QnMainControl::UpdateTip>("tip");
    using Tip = QnMainControl::UpdateTip;
    // Without a failure, the tip is None, whether or not progress was reported before the dialog
    // closed.
    QTest::newRow("downloaded") << true << false << UpdateFailure::None << true << Tip::None;
    QTest::newRow("ignored") << false << false << UpdateFailure::None << true << Tip::None;
    // A failed download's kind picks the tip: a Network failure gets the network tip.
    QTest::newRow("network failure") << true << true << UpdateFailure::Network << false << Tip::Network;
    QTest::newRow("size or MD5 mismatch")
        << true << true << UpdateFailure::Verification << false << Tip::Verification;
    // A Verification failure gets its tip even when no progress was ever reported, as when nothing
    // was fetched at all.
    QTest::newRow("offer without MD5: nothing fetched")
        << false << true << UpdateFailure::Verification << false << Tip::Verification;
    // The failure kind alone calls for no tip: failed is false here, so None is expected although
    // the kind still says Verification.
    QTest::newRow("ignored after an earlier mismatch")
        << false << false << UpdateFailure::Verification << false << Tip::None;
    // A failure of kind Other gets no tip even though failed is true.
    QTest::newRow("nothing offered") << false << true << UpdateFailure::Other << false << Tip::None;
}

void TestQnMainControl::updateTip()
{
    QFETCH(bool, started);
    QFETCH(bool, failed);
    QFETCH(UpdateFailure, failure);
    QFETCH(bool, finished);
    QFETCH(QnMainControl::UpdateTip, tip);
    // updateTip is called as a static function of the four values, so the rule runs with no
    // controller object or dialog.
    QCOMPARE(QnMainControl::updateTip(started, failed, failure, finished), tip);
}

void TestQnMainControl::verificationTipInChinese()
{
    QnResources::init();
    // The same call is made before and after the translator is installed, so the text is looked up
    // anew on each call rather than fixed once.
    QCOMPARE(QnMainControl::verificationFailedText(),
             QStringLiteral("The update package failed its check, please try again later"));
    QTranslator translator;
    QVERIFY(translator.load(QStringLiteral(":/trans/QnLynClient_zh_CN")));
    QVERIFY(QCoreApplication::installTranslator(&translator));
    QCOMPARE(QnMainControl::verificationFailedText(), QString::fromUtf8("更新包校验失败，请稍后重试"));
    // Uninstalled before the local translator goes out of scope, leaving the application's
    // translators as they were.
    QCoreApplication::removeTranslator(&translator);
}

QTEST_GUILESS_MAIN(TestQnMainControl)
#include "tst_qnmaincontrol.moc"
