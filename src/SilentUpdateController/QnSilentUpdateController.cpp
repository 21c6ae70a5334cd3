/*
 * Asks an update service for a forced update and, when one is newer than the running version,
 * hands the job to the updater service as a UDP datagram. instance() builds the controller once,
 * with options read from settings. Its constructor fills missing options with defaults, gives the
 * UDP controller a fresh socket and makes sure the updater service process runs, starting it
 * elevated when needed. checkUpdate issues one HTTP GET. slotCheckUpdateFinished parses the reply,
 * applies the force and version rules and sends the job through the UDP controller, emitting
 * jobSent when the datagram went out.
 */
#include "SilentUpdateController/QnSilentUpdateController.h"

#include "SilentUpdateController/QnUdpController.h"
#include "common/json/QnPeerJson.h"
#include "common/settings/COption.h"
#include "platform/system/QnElevation.h"
#include "platform/system/QnProcessList.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QProcess>
#include <QStandardPaths>
#include <QUrl>

#include <algorithm>
#include <cmath>

Q_LOGGING_CATEGORY(lcSilentUpdate, "qn.update.silent")

namespace {

// Upper bound on the reply bytes read for parsing; a longer body is cut at 1 MiB.
constexpr qint64 kMaxReplyBody = 1024 * 1024;

// "app_size": a number rounded to the nearest integer, or a text of decimal digits; else 0.
qint64 sizeValue(const QJsonValue &value)
{
    if (value.isDouble()) {
        // Example: 12.6 rounds to 13. NaN, infinities, negatives and values above 4.6e18 give 0,
        // which keeps the cast within qint64.
        const double d = std::round(value.toDouble());
        return std::isfinite(d) && d >= 0 && d <= 4.6e18 ? static_cast<qint64>(d) : 0;
    }
    const QString text = value.toString();
    // At most 18 digits keeps any accepted text below the qint64 maximum; a sign or space gives 0,
    // e.g. "-5" or " 42".
    if (text.isEmpty() || text.size() > 18)
        return 0;
    for (const QChar c : text) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return 0;
    }
    return text.toLongLong();
}

} // namespace

QnSilentUpdateOptions QnSilentUpdateOptions::fromSettings()
{
    QnSilentUpdateOptions options;
    const COption option(COption::configPath());
    const QString process =
        option.value(QStringLiteral("updater"), QStringLiteral("serviceProcess")).toString();
    // Each setting replaces the built-in default only when present and non-empty.
    if (!process.isEmpty())
        options.serviceProcess = process;
    const QString unit = option.value(QStringLiteral("updater"), QStringLiteral("serviceUnit")).toString();
    if (!unit.isEmpty())
        options.serviceUnit = unit;
    const QStringList command =
        option.value(QStringLiteral("updater"), QStringLiteral("serviceStartCommand")).toStringList();
    // A command list whose first item, the program, is empty is ignored.
    if (!command.isEmpty() && !command.first().isEmpty())
        options.startCommand = command;
    return options;
}

QnSilentUpdateController *QnSilentUpdateController::instance()
{
    // Built on the first call from the settings at that moment; later changes to the settings do
    // not reach it.
    static QnSilentUpdateController controller(QnSilentUpdateOptions::fromSettings());
    return &controller;
}

QnSilentUpdateController::QnSilentUpdateController(const QnSilentUpdateOptions &options, QObject *parent)
    : QObject(parent), m_options(options)
{
    // Missing collaborators fall back to the shared UDP controller and the default elevation.
    if (!m_options.udp)
        m_options.udp = QnUdpController::instance();
    if (!m_options.elevation)
        m_options.elevation = QnElevation::createDefault();
    if (m_options.dataDir.isEmpty())
        m_options.dataDir = QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation);
    // The shared UDP controller gets a fresh socket each time a controller is constructed.
    m_options.udp->initSocket();
    ensureService();
}

QnSilentUpdateController::~QnSilentUpdateController() = default;

void QnSilentUpdateController::ensureService()
{
    m_serviceWasRunning = QnProcessList::isRunning(m_options.serviceProcess);
    // A process already running ends the check; nothing is started or restarted.
    if (m_serviceWasRunning) {
        qCInfo(lcSilentUpdate) << m_options.serviceProcess << "is running";
        return;
    }
    QStringList command = m_options.startCommand;
    // With no configured command, the service is started through its unit, but only when a file of
    // that name exists in one of unitDirs.
    if (command.isEmpty()) {
        // Like an unregistered service: a unit that is not installed is not asked for.
        const bool installed =
            std::any_of(m_options.unitDirs.cbegin(), m_options.unitDirs.cend(), [this](const QString &dir) {
                return QFileInfo::exists(dir + QLatin1Char('/') + m_options.serviceUnit);
            });
        // A name holding a slash is refused, so the lookup stays a plain file name inside the
        // listed folders.
        if (m_options.serviceUnit.isEmpty() || m_options.serviceUnit.contains(QLatin1Char('/')) ||
            !installed) {
            qCInfo(lcSilentUpdate) << m_options.serviceProcess << "is not running and not installed";
            return;
        }
        command = QStringList{QStringLiteral("systemctl"), QStringLiteral("start"), m_options.serviceUnit};
    }
    qCInfo(lcSilentUpdate) << m_options.serviceProcess << "is not running, launch" << command;
    QnProgramStart start;
    start.program = command.first();
    start.arguments = command.mid(1);
    // The outcome is only logged; after a refused or failed start the controller goes on without
    // the service.
    const QnElevatedStart result = m_options.elevation->startElevated(start);
    qCInfo(lcSilentUpdate) << "service start:" << elevatedStartName(result);
}

bool QnSilentUpdateController::runApplicationAsAdmin(const QString &file, const QString &parameters)
{
    QnProgramStart start;
    start.program = file;
    // parameters is split with quoting: -x "b c" gives the two arguments -x and b c. The result is
    // true only when the elevated start reports Started.
    start.arguments = QProcess::splitCommand(parameters);
    return QnElevation::createDefault()->startElevated(start) == QnElevatedStart::Started;
}

bool QnSilentUpdateController::isNewerVersion(const QString &server, const QString &local)
{
    // Compares the first three dotted parts as numbers, so 1.2.10 is newer than 1.2.9. Further
    // parts are ignored, a non-numeric part counts as 0, and fewer than three parts on either side
    // gives false.
    const QStringList s = server.split(QLatin1Char('.'), Qt::KeepEmptyParts);
    const QStringList l = local.split(QLatin1Char('.'), Qt::KeepEmptyParts);
    if (s.size() < 3 || l.size() < 3)
        return false;
    for (int i = 0; i < 3; ++i) {
        const int a = s.at(i).toInt();
        const int b = l.at(i).toInt();
        if (a != b)
            return a > b;
    }
    return false;
}

void QnSilentUpdateController::checkUpdate(const int &installType, const QString &version,
                                           const QString &appId, const QString &baseUrl)
{
    m_installType = installType;
    m_version = version;
    // The manager is created once and reused for every check.
    if (!m_nam)
        m_nam = new QNetworkAccessManager(this);
    // A version with fewer than three dotted parts sends no request, though it has already been
    // stored above.
    if (version.split(QLatin1Char('.'), Qt::KeepEmptyParts).size() < 3)
        return;
    QString base = baseUrl;
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    const QString url = base + QStringLiteral("/classroom/v1/appmanager/getupdate?appid=") + appId;
    qCDebug(lcSilentUpdate) << "QnSilentUpdateController::checkUpdate" << url;
    QNetworkRequest request{QUrl(url)};
    // A transfer idle for 30 seconds is aborted and finishes with an error.
    request.setTransferTimeout(30000);
    QNetworkReply *reply = m_nam->get(request);
    connect(reply, &QNetworkReply::finished, this, &QnSilentUpdateController::slotCheckUpdateFinished);
}

void QnSilentUpdateController::slotCheckUpdateFinished()
{
    // The reply is found through sender(), so this works only when invoked as a connected slot.
    auto *reply = qobject_cast<QNetworkReply *>(sender());
    if (!reply)
        return;
    // deleteLater keeps the reply readable for the rest of this slot.
    reply->deleteLater();
    if (reply->error() != QNetworkReply::NoError) {
        qCDebug(lcSilentUpdate) << "update check failed:" << reply->error();
        return;
    }
    // A body that does not parse as a JSON object yields an empty object, which the check below
    // drops.
    const QJsonObject object = parsePeerObject(reply->read(kMaxReplyBody)).value_or(QJsonObject());
    qCDebug(lcSilentUpdate) << "QnSilentUpdateController::slotCheckUpdateFinished"
                            << QJsonDocument(object).toJson(QJsonDocument::Compact).left(2000) << m_version;
    // Besides HTTP success, the service's own code field must be 200.
    if (object.isEmpty() || object.value(QStringLiteral("code")).toInt(0) != 200)
        return;

    const QJsonObject info =
        object.value(QStringLiteral("data")).toObject().value(QStringLiteral("update_info")).toObject();
    QString url = info.value(QStringLiteral("app_url")).toString();
    // Each doubled backslash in the URL text becomes a single one.
    url.replace(QStringLiteral("\\\\"), QStringLiteral("\\"));
    const QString version = info.value(QStringLiteral("app_version")).toString();
    const int force = info.value(QStringLiteral("app_force_update")).toInt(0);
    // Only a forced update (app_force_update 1) whose version is newer than the stored one becomes
    // a job; optional updates stop here.
    if (force != 1 || version.isEmpty() || !isNewerVersion(version, m_version))
        return;

    UpdateJobInfo job;
    job.installType = m_installType;
    job.appName = QCoreApplication::applicationName();
    job.url = url;
    job.version = version;
    job.context = info.value(QStringLiteral("app_update_desc")).toString();
    job.md5 = info.value(QStringLiteral("md5")).toString();
    job.totalSize = sizeValue(info.value(QStringLiteral("app_size")));
    // The job tells the updater service which folder to save its data in.
    job.contextSaveDir = m_options.dataDir;
    qCDebug(lcSilentUpdate) << "QnSilentUpdateController::slotCheckUpdateFinished: forced" << version;
    // jobSent means the datagram was written whole; whether the service acted on it is not known
    // here.
    if (m_options.udp->sendMsg(job))
        emit jobSent();
}
