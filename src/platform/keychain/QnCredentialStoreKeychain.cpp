// Secret Service backend of QnCredentialStore through qtkeychain (libsecret underneath).

#include "platform/keychain/QnCredentialStore.h"

#include <qt5keychain/keychain.h>

#include <QLoggingCategory>
#include <QPointer>

// Implements the credential store on qtkeychain jobs. Each read, write or removal creates a job
// with no parent, sets its key (and text for a write), connects the job's finished signal with the
// store as context, then starts it. The finished handler maps the library's error to the store's
// Error, logs failures other than NotFound without the secret, and calls the callback unless a
// given context has since been destroyed or the callback is empty. create hands back this backend
// for the given service name.
Q_LOGGING_CATEGORY(lcKeychain, "qn.keychain")

namespace {

// Both access-denied variants become AccessDenied, and a missing or unimplemented backend becomes
// NoBackend.
QnCredentialStore::Error mapError(QKeychain::Error error)
{
    switch (error) {
    case QKeychain::NoError:
        return QnCredentialStore::Error::None;
    case QKeychain::EntryNotFound:
        return QnCredentialStore::Error::NotFound;
    case QKeychain::AccessDenied:
    case QKeychain::AccessDeniedByUser:
        return QnCredentialStore::Error::AccessDenied;
    case QKeychain::NoBackendAvailable:
    case QKeychain::NotImplemented:
        return QnCredentialStore::Error::NoBackend;
    // A failed deletion has no kind of its own, so it falls to Other, like any code the switch
    // does not name.
    case QKeychain::CouldNotDeleteEntry:
    case QKeychain::OtherError:
        break;
    }
    return QnCredentialStore::Error::Other;
}

/// Jobs belong to nobody: each deletes itself once finished (qtkeychain's auto-delete), after the
/// handler ran. A job must never be destroyed while its Secret Service call runs (the backend's
/// completion would reach the freed job), so a store that goes away first only drops the handlers
/// (their connections have the store as context) and the operations still complete.
class KeychainCredentialStore final : public QnCredentialStore
{
public:
    KeychainCredentialStore(const QString &service, QObject *parent)
        : QnCredentialStore(parent), m_service(service)
    {}

    void readSecret(const QString &key, const QObject *context, const ReadCallback &callback) override
    {
        auto *job = new QKeychain::ReadPasswordJob(m_service, nullptr);
        job->setKey(key);
        QPointer<const QObject> guard(context);
        // tied tells a null context apart from a destroyed one: the QPointer is empty in both
        // cases, but only a context that was given and then destroyed drops the callback.
        const bool tied = context != nullptr;
        // The store, not the job, is the connection context, so destroying the store disconnects
        // this handler while the job still completes and deletes itself.
        connect(job, &QKeychain::Job::finished, this, [job, guard, tied, callback, key] {
            const Error error = mapError(job->error());
            if (error != Error::None && error != Error::NotFound)
                qCWarning(lcKeychain)
                    << "read of" << key << "failed:" << errorName(error) << job->errorString();
            if ((tied && !guard) || !callback)
                return;
            // Only a successful read passes the job's text; NotFound and every error pass an empty
            // string.
            callback(error, error == Error::None ? job->textData() : QString());
        });
        job->start();
    }

    void writeSecret(const QString &key, const QString &secret, const QObject *context,
                     const DoneCallback &callback) override
    {
        auto *job = new QKeychain::WritePasswordJob(m_service, nullptr);
        job->setKey(key);
        job->setTextData(secret);
        finishWith(job, key, "write", context, callback);
        job->start();
    }

    void removeSecret(const QString &key, const QObject *context, const DoneCallback &callback) override
    {
        auto *job = new QKeychain::DeletePasswordJob(m_service, nullptr);
        job->setKey(key);
        finishWith(job, key, "removal", context, callback);
        job->start();
    }

private:
    // Shared completion of write and removal: the same error mapping, logging and context check,
    // with what naming the operation in the warning, e.g. "removal of <key> failed: AccessDenied".
    void finishWith(QKeychain::Job *job, const QString &key, const char *what, const QObject *context,
                    const DoneCallback &callback)
    {
        QPointer<const QObject> guard(context);
        const bool tied = context != nullptr;
        connect(job, &QKeychain::Job::finished, this, [job, guard, tied, callback, key, what] {
            const Error error = mapError(job->error());
            if (error != Error::None && error != Error::NotFound)
                qCWarning(lcKeychain)
                    << what << "of" << key << "failed:" << errorName(error) << job->errorString();
            if ((tied && !guard) || !callback)
                return;
            callback(error);
        });
    }

    QString m_service;
};

} // namespace

std::unique_ptr<QnCredentialStore> QnCredentialStore::create(const QString &service, QObject *parent)
{
    return std::make_unique<KeychainCredentialStore>(service, parent);
}
