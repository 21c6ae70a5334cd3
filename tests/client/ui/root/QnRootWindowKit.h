#pragma once
// What the root-window tests share: the client object's set-up on the simulator's LAN and the
// user's typing of a receiver code. GUI thread only.

#include "QnScreenShare/taskpool/ThreadPool.h"
#include "client/object/QnLynClientObject.h"
#include "client/ui/root/QnMainWidget.h"
#include "client/ui/sender/QnHomeWidget.h"
#include "client/ui/sender/QnLynConnectWidget.h"
#include "lyn/input/QnLynInput.h"

#include <QLineEdit>
#include <QStackedWidget>
#include <QString>
#include <QtTest>

namespace QnRootWindowKit {

/// A client object on the loopback gateway with the test's input and pool (both outlive it);
/// no volume watcher and no sound output, so nothing of the machine's audio is touched.
inline QnLynClientConfig clientConfig(const QString &settingsPath, QnLynInput *input, ThreadPool *pool)
{
    QnLynClientConfig c;
    c.settingsPath = settingsPath;
    c.gateway = QnGatewayConfig::loopback();
    c.input = input;
    c.pool = pool;
    c.volumeWatcher = false;
    c.audioOutput = false;
    return c;
}

/// Types \a code into the home page's boxes, a digit per box, as the user does. Returns false
/// when a box is missing.
inline bool typeCode(QnMainWidget *root, const QString &code)
{
    QnLynConnectWidget *w = root->connectWidget();
    QnHomeWidget *home = w->homeWidget();
    w->stack()->setCurrentWidget(home);
    for (int i = 0; i < code.size(); ++i) {
        auto *edit = home->findChild<QLineEdit *>(QStringLiteral("codeEdit%1").arg(i));
        if (!edit)
            return false;
        edit->setFocus();
        QTest::keyClicks(edit, code.mid(i, 1));
    }
    return true;
}

} // namespace QnRootWindowKit
