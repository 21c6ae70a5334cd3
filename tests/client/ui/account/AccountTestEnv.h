#pragma once

// Shared set-up of the account page tests: the cloud fixture as the cloud client's service, the
// program's translations and fonts, an isolated data folder, and reading the toasts on screen.

#include "client/ui/QnFloatTip.h"
#include "client/ui/QnFonts.h"
#include "common/download/DownloadFileThread.h"
#include "common/http/QnLynInterNetWorkManager.h"
#include "tests/fixtures/cloud/QnCloudFixture.h"
#include "tests/fixtures/ui/QnWindowTest.h"

#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QLabel>
#include <QNetworkReply>
#include <QStandardPaths>
#include <QTest>
#include <QTimer>
#include <QTranslator>

namespace AccountTestEnv {

/// Once per test program, first in initTestCase: resources (guarded), fonts, the Chinese catalogue, test-mode
/// data folders.
inline void initProgram()
{
    QStandardPaths::setTestModeEnabled(true);
    QnWindowTest::guardResources();
    QnFonts::install();
    static QTranslator translator;
    if (translator.load(QStringLiteral(":/trans/QnLynClient_zh_CN")))
        QCoreApplication::installTranslator(&translator);
}

/// Points the process-wide cloud client at the fixture.
inline void useFixture(QnCloudFixture &cloud)
{
    QnLynInterNetWorkManager::instance()->setSiteAddress(cloud.siteUrl());
}

/// True when the process-wide cloud client has no request and no download under way. A page
/// that is destroyed drops its callbacks but does not withdraw what it asked: such a request may
/// still reach the fixture during a later test. Replies are the client's network manager's
/// children until they finish (and are deleted from the event loop).
inline bool clientIdle()
{
    QnLynInterNetWorkManager *client = QnLynInterNetWorkManager::instance();
    if (!client->findChildren<QNetworkReply *>().isEmpty())
        return false;
    for (const DownloadFileThread *downloads : client->findChildren<DownloadFileThread *>()) {
        if (downloads->pendingCount() > 0)
            return false;
    }
    return true;
}

/// Waits (30 s at most) until clientIdle(): every request an earlier page left under way has been
/// answered by the fixture, so the fixture's records can be cleared for the next test.
inline bool waitForClientIdle()
{
    return QTest::qWaitFor(clientIdle, 30000);
}

/// Texts of the toasts now on screen.
inline QStringList toasts()
{
    QStringList texts;
    for (QWidget *w : QApplication::topLevelWidgets()) {
        auto *tip = qobject_cast<QnFloatTip *>(w);
        if (!tip || !tip->isVisible())
            continue;
        if (auto *label = tip->findChild<QLabel *>(QStringLiteral("labelMsg")))
            texts << label->text();
    }
    return texts;
}

/// Closes every toast (between test functions).
inline void closeToasts()
{
    for (QWidget *w : QApplication::topLevelWidgets()) {
        if (qobject_cast<QnFloatTip *>(w))
            w->close();
    }
}

/// True when no file under dir holds needle (the plain or Base64 password).
inline bool noFileHolds(const QString &dir, const QByteArray &needle)
{
    QDirIterator it(dir, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile f(it.next());
        if (f.open(QIODevice::ReadOnly) && (f.readAll().contains(needle) || false))
            return false;
    }
    return true;
}

} // namespace AccountTestEnv
