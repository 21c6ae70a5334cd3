/*
 * Builds whiteboard actions on the GUI thread and sends them in batches from a worker thread.
 * sendRemoteAction appends each action to a shared list under the mutex. run sleeps until an
 * action arrives, waits out the current period, swaps the list out, then serialises and emits it
 * with the lock released.
 */
#include "QnBrush/src/QnRemoteAdaptor.h"

#include "QnBrush/qnboard.pb.h"
#include "QnBrush/src/QnBoardActions.h"

#include <QDateTime>
#include <QLoggingCategory>

#include <pthread.h>
#include <string>
#include <system_error>

Q_LOGGING_CATEGORY(lcBoard, "qn.board")

QnRemoteAdaptor::QnRemoteAdaptor(QObject *parent, std::chrono::milliseconds period)
    : QObject(parent), m_senderId(QUuid::createUuid().toString(QUuid::WithoutBraces)), m_period(period)
{
    // If the thread cannot be made, m_worker stays unjoinable. Queued actions are then never sent
    // and pile up until the cap drops new ones.
    try {
        m_worker = std::thread(&QnRemoteAdaptor::run, this);
    } catch (const std::system_error &e) {
        qCCritical(lcBoard) << "whiteboard sender thread not started:" << e.what();
    }
}

QnRemoteAdaptor::~QnRemoteAdaptor()
{
    {
        // Setting the flag under the lock means the worker cannot check its predicate and start
        // waiting between the write and the notify.
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stop = true;
    }
    m_wake.notify_all();
    if (m_worker.joinable())
        m_worker.join();
    if (!m_pending.empty())
        qCDebug(lcBoard) << m_pending.size() << "whiteboard actions dropped at shutdown";
}

void QnRemoteAdaptor::setViewSize(int vwidth, int vheight)
{
    QN_CHECK_THREAD(m_thread);
    m_vwidth = vwidth;
    m_vheight = vheight;
}

void QnRemoteAdaptor::sendRemoteAction(const QUuid &uuid, int actionType, const QJsonObject &json)
{
    QN_CHECK_THREAD(m_thread);
    std::unique_ptr<qnboard::OneAction> action = QnBoardActions::makeAction(
        uuid, actionType, json, m_vwidth, m_vheight, QDateTime::currentDateTime().toMSecsSinceEpoch());
    bool first;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_pending.size() >= kMaxPendingActions) {
            qCWarning(lcBoard) << "whiteboard queue full, action" << actionType << "dropped";
            return;
        }
        first = m_pending.empty();
        m_pending.push_back(std::move(action));
    }
    // Only the first action of a batch wakes the worker; while it waits out a period its predicate
    // looks at m_stop alone.
    if (first)
        m_wake.notify_all(); // a new batch: the worker starts its period timer
}

bool QnRemoteAdaptor::isBatchTimerActive() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_timerActive;
}

void QnRemoteAdaptor::run()
{
    pthread_setname_np(pthread_self(), "qn-board");
    const std::string senderId = m_senderId.toStdString();
    const auto epoch = std::chrono::steady_clock::now();
    for (;;) {
        ActionList taken;
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            // Nothing to send: sleep, without a timer, until an action is made or the adaptor goes.
            m_timerActive = false;
            m_wake.wait(lock, [this] { return m_stop || !m_pending.empty(); });
            if (m_stop)
                return;
            // Wait out the period in which the batch began; a stop request ends the wait and the
            // thread, dropping what is pending.
            m_timerActive = true;
            // The division of durations is an integer count. With 16 ms periods, 40 ms elapsed
            // gives 2 + 1 = 3, so the batch goes at 48 ms. At exactly 32 ms it also goes at 48 ms.
            const auto periods = (std::chrono::steady_clock::now() - epoch) / m_period + 1;
            // wait_until returns the predicate, which is true only on a stop request.
            if (m_wake.wait_until(lock, epoch + periods * m_period, [this] { return m_stop; }))
                return;
            taken.swap(m_pending);
        }
        qnboard::Actions batch;
        batch.set_senderid(senderId);
        batch.mutable_data()->Reserve(static_cast<int>(taken.size()));
        for (std::unique_ptr<qnboard::OneAction> &action : taken)
            batch.add_data()->Swap(action.get());
        taken.clear();
        std::string bytes;
        if (batch.SerializeToString(&bytes))
            emit sendData(QByteArray(bytes.data(), static_cast<int>(bytes.size())));
        else
            qCWarning(lcBoard) << "whiteboard batch of" << batch.data_size() << "actions not serialised";
    }
}
