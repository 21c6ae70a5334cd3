// Keep-awake through a logind inhibitor lock on the system D-Bus.
#include "platform/system/QnKeepAwake.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDBusUnixFileDescriptor>
#include <QLoggingCategory>

#include <fcntl.h>
#include <unistd.h>

Q_LOGGING_CATEGORY(lcKeepAwake, "qn.system.keepawake")

struct QnKeepAwake::Private
{
    explicit Private(const QDBusConnection &b) : bus(b) {}
    // A lock still held when the object is destroyed is released here.
    ~Private() { closeFd(); }
    void closeFd()
    {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }

    QDBusConnection bus;
    int fd = -1; ///< the inhibitor lock; closing it releases the lock
};

// The other constructor accepts any connection in place of the system bus.
QnKeepAwake::QnKeepAwake() : QnKeepAwake(QDBusConnection::systemBus()) {}

QnKeepAwake::QnKeepAwake(const QDBusConnection &bus) : d(std::make_unique<Private>(bus)) {}

QnKeepAwake::~QnKeepAwake() = default;

bool QnKeepAwake::hold(const QString &why)
{
    // Holding again while a lock is held takes no second lock, so one release frees it.
    if (d->fd >= 0)
        return true;
    if (!d->bus.isConnected()) {
        qCInfo(lcKeepAwake) << "no system bus: sleep is not inhibited";
        return false;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
        QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("Inhibit"));
    // "block" mode with "sleep:idle" makes logind refuse both sleep and idle while the descriptor
    // stays open, rather than only delaying them.
    call << QStringLiteral("sleep:idle") << QStringLiteral("QnLynClient") << why << QStringLiteral("block");
    // Waits at most 2000 ms; a timeout yields an invalid reply and is treated like a refusal.
    const QDBusReply<QDBusUnixFileDescriptor> reply = d->bus.call(call, QDBus::Block, 2000);
    if (!reply.isValid() || !reply.value().isValid()) {
        qCInfo(lcKeepAwake) << "sleep inhibitor refused:" << reply.error().name();
        return false;
    }
    // Close-on-exec: a program started later must not inherit the lock and keep it after release.
    d->fd = ::fcntl(reply.value().fileDescriptor(), F_DUPFD_CLOEXEC, 0);
    qCInfo(lcKeepAwake) << "sleep inhibited" << (d->fd >= 0);
    // When the duplication fails, fd stays -1 and a later hold asks logind again.
    return d->fd >= 0;
}

void QnKeepAwake::release()
{
    if (d->fd >= 0)
        qCInfo(lcKeepAwake) << "sleep inhibitor released";
    // closeFd sets fd to -1, so releasing an unheld lock does nothing and a later hold starts
    // over.
    d->closeFd();
}

bool QnKeepAwake::isHeld() const
{
    return d->fd >= 0;
}
