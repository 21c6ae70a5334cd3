/*
 * Runs one application's update from the check to the start of what was fetched. checkNewUpdate
 * asks the site for an offer; onCheckReply parses it into m_offer and m_state and selects the
 * package route. onStartDown then fetches the offered package through m_downloader with size and
 * MD5 checks, or, on the file-list route, each listed file in turn into the update folder,
 * rechecked by MD5 at the end. A successful route sets m_ready and emits downloadFinished;
 * runUpdate requires m_ready before it starts the package or update program and ends this program.
 */
#include "update/src/UpdateMain.h"

#include "common/hash/QnMd5.h"
#include "common/http/QnLynInterNetWorkManager.h"
#include "common/settings/COption.h"
#include "platform/system/QnElevation.h"
#include "update/src/Md5Check.h"
#include "update/src/UpdateDownloader.h"
#include "update/src/UpdateFiles.h"
#include "update/src/UpdateInstaller.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QMessageBox>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QProcess>
#include <QSettings>
#include <QStandardPaths>
#include <QTranslator>

#include "resources/QnResources.h"

Q_LOGGING_CATEGORY(lcUpdate, "qn.update")

namespace {

// A reply body is a small JSON object; anything larger is not read.
constexpr qint64 kMaxReplyBody = 1024 * 1024;

// A listed file's path: relative, inside the update folder, no "..".
bool isSafeRelativePath(const QString &path)
{
    // Any backslash refuses the path, so only "/" can separate its parts.
    if (path.isEmpty() || path.contains(QLatin1Char('\\')) || QDir::isAbsolutePath(path))
        return false;
    // cleanPath folds "." and ".." parts: "a/../../b" becomes "../b" and "a/.." becomes ".", both
    // refused, while "a/./b" becomes "a/b" and passes.
    const QString clean = QDir::cleanPath(path);
    return clean != QLatin1String("..") && !clean.startsWith(QLatin1String("../")) &&
           clean != QLatin1String(".");
}

void installTranslation()
{
    QnResources::init(); // ":/resource/update.qm"
    QCoreApplication *app = QCoreApplication::instance();
    // The property on the application marks the translation as installed, so a second UpdateMain
    // adds no second translator; a translator that fails to load is deleted and the property stays
    // unset, so a later call tries again.
    if (!app || app->property("qnUpdateTranslation").toBool())
        return;
    auto *translator = new QTranslator(app);
    if (translator->load(QStringLiteral(":/resource/update.qm"))) {
        QCoreApplication::installTranslator(translator);
        app->setProperty("qnUpdateTranslation", true);
    } else {
        delete translator;
    }
}

} // namespace

UpdateEnvironment UpdateEnvironment::defaults()
{
    UpdateEnvironment env;
    env.baseUrl = QnLynInterNetWorkManager::configuredSiteAddress();
    env.appDir = QCoreApplication::applicationDirPath();
    // Packages go to a per-user cache folder, apart from the update folder that the file-list
    // route clears.
    env.packageDir =
        QStandardPaths::writableLocation(QStandardPaths::CacheLocation) + QStringLiteral("/package");
    const COption option(COption::configPath());
    env.downloadPage =
        QUrl(option.value(QStringLiteral("update"), QStringLiteral("downloadPage")).toString());
    env.elevation = QnElevation::createDefault();
    env.exitProgram = [](int code) { QCoreApplication::exit(code); };
    // The address is copied into the hook, so the hook does not depend on env; the page opens only
    // for http or https, after the box is closed.
    const QUrl page = env.downloadPage;
    env.showUpgradeFailed = [page] {
        QMessageBox box(
            QMessageBox::Critical, UpdateMain::tr("error"),
            UpdateMain::tr("The upgrade failed, please go to the official website to download again"));
        box.addButton(UpdateMain::tr("OK"), QMessageBox::AcceptRole);
        box.exec();
        if (page.isValid() &&
            (page.scheme() == QLatin1String("https") || page.scheme() == QLatin1String("http")))
            QDesktopServices::openUrl(page);
    };
    env.showAdministratorNeeded = [] {
        QMessageBox box(
            QMessageBox::Information, QObject::tr("Warm Remind"),
            QObject::tr("The respect customer, need administrator privileges to run the upgrade process"));
        box.addButton(QObject::tr("OK"), QMessageBox::AcceptRole);
        box.exec();
    };
    return env;
}

UpdateMain::UpdateMain(QObject *parent)
    : QObject(parent)
    , m_md5Check(new Md5Check(this))
    , m_downloader(new UpdateDownloader(this))
    , m_nam(new QNetworkAccessManager(this))
{
    installTranslation();
    setEnvironment(UpdateEnvironment::defaults());
    connect(m_md5Check, &Md5Check::checkProgress, this, &UpdateMain::onCheckProgress);
    connect(m_md5Check, &Md5Check::checkedFinished, this, &UpdateMain::onCheckedFinished);
    connect(m_downloader, &UpdateDownloader::downloadProgress, this, &UpdateMain::onDownloadProgress);
    connect(m_downloader, &UpdateDownloader::finished, this, &UpdateMain::onDownFinished);
}

UpdateMain::~UpdateMain()
{
    // The check is told to stop and then waited for before the children are destroyed, so it no
    // longer reports into this object.
    m_md5Check->stop();
    m_md5Check->wait();
}

void UpdateMain::setEnvironment(const UpdateEnvironment &environment)
{
    m_env = environment;
    m_updateDir = UpdateFiles::updateDir(m_env.appDir);
    // Creates only the parent of the update folder; the update folder itself appears when the
    // file-list route makes a file's folder.
    QDir().mkpath(QFileInfo(m_updateDir).absolutePath());
}

int UpdateMain::checkNewUpdate(const QString &major, const QString &minor, const QString &patch,
                               const QString &appId)
{
    if (m_settings)
        m_settings->setValue(QStringLiteral("exe/exeName"), QCoreApplication::applicationName());

    QString base = m_env.baseUrl;
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    const QString url = base + UpdateCheck::requestPath() + QStringLiteral("?appid=") + appId;
    qCDebug(lcUpdate) << "url ====" << url;
    QNetworkRequest request(QUrl(url, QUrl::TolerantMode));
    request.setRawHeader("Content-Type", "application/x-www-form-urlencoded");
    request.setTransferTimeout(m_env.checkTimeoutMs);
    QNetworkReply *reply = m_nam->get(request);
    // The version parts are captured by value because the reply finishes after this call has
    // returned 0; a network error or a status other than 200 is only logged and emits nothing, and
    // at most kMaxReplyBody bytes are read.
    connect(reply, &QNetworkReply::finished, this, [this, reply, major, minor, patch] {
        reply->deleteLater();
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        if (reply->error() != QNetworkReply::NoError || status != 200) {
            qCDebug(lcUpdate) << "update check failed:" << reply->error() << "status" << status;
            return;
        }
        onCheckReply(reply->read(kMaxReplyBody), major, minor, patch);
    });
    return 0;
}

void UpdateMain::onCheckReply(const QByteArray &body, const QString &major, const QString &minor,
                              const QString &patch)
{
    qCDebug(lcUpdate) << "update==================" << body.left(2000);
    UpdateOffer offer;
    // An unreadable reply leaves the previous offer, state and route as they were.
    if (!UpdateCheck::parseReply(body, &offer))
        return;
    m_offer = offer;
    qCDebug(lcUpdate) << "versionList == " << UpdateCheck::versionParts(offer.version);
    const int state = UpdateCheck::evaluateState(offer.version, major, minor, patch, offer.force);
    if (state >= 0)
        m_state = state;
    if (!m_packageMode)
        m_ready = false; // a finished file-list update no longer matches the offer
    m_packageMode = true;
    emit checkState(m_state, m_offer.version, m_offer.content);
    emit updateInfo(m_offer.totalSize, m_offer.content);
}

QVariantMap UpdateMain::getUpdateInfo() const
{
    return QVariantMap{{QStringLiteral("ver"), m_offer.version},
                       {QStringLiteral("content"), m_offer.content},
                       {QStringLiteral("state"), m_state},
                       {QStringLiteral("totalsize"), QVariant::fromValue<qlonglong>(m_offer.totalSize)}};
}

void UpdateMain::setConfigDir(const QString &dir)
{
    qCDebug(lcUpdate) << "setConfigDir ======" << dir;
    m_configDir = dir;
    const QString path = dir + QStringLiteral("/config/update.ini");
    QDir().mkpath(QFileInfo(path).absolutePath());
    delete m_settings;
    m_settings = new QSettings(path, QSettings::IniFormat, this);
    m_settings->setIniCodec("UTF-8");
}

void UpdateMain::setNeedUpdate(bool need, bool move)
{
    if (!m_settings) {
        qCWarning(lcUpdate) << "set update: update.ini is not open";
        return;
    }
    // Writes need as 0 or 1, move, and the current back flag under the update group; sync runs at
    // once so a failed write shows in status() here.
    m_settings->beginGroup(QStringLiteral("update"));
    m_settings->setValue(QStringLiteral("need"), need ? 1 : 0);
    m_settings->setValue(QStringLiteral("move"), move);
    m_settings->setValue(QStringLiteral("back"), m_backFlag);
    m_settings->endGroup();
    m_settings->sync();
    if (m_settings->status() != QSettings::NoError)
        qCWarning(lcUpdate) << "cannot write" << m_settings->fileName();
    qCDebug(lcUpdate) << "set update:" << m_backFlag;
}

bool UpdateMain::isAdministrator()
{
    return QnElevation::processIsAdministrator();
}

bool UpdateMain::runApplicationAsAdmin(const QString &file, const QString &parameters)
{
    QnProgramStart start;
    start.program = file;
    // splitCommand honours quotes: "-a \"b c\"" gives the two arguments -a and b c. A new
    // elevation is made for each call instead of the environment's.
    start.arguments = QProcess::splitCommand(parameters);
    return QnElevation::createDefault()->startElevated(start) == QnElevatedStart::Started;
}

void UpdateMain::onStartDown()
{
    qCDebug(lcUpdate) << "onStart==================" << m_packageMode;
    // A second start would abort the running package download, since the downloader runs one
    // download at a time.
    if (m_downloading) {
        qCWarning(lcUpdate) << "a download is already running";
        return;
    }
    m_ready = false;
    m_failure = UpdateFailure::None;
    if (m_packageMode) {
        const QUrl url = QUrl::fromEncoded(m_offer.appUrl.toUtf8(), QUrl::TolerantMode);
        if (!UpdateFiles::isPackageUrl(url) || !QnMd5::isHexDigest(m_offer.md5) || m_offer.totalSize <= 0) {
            // Nothing that cannot be checked is fetched, let alone started.
            qCWarning(lcUpdate) << "down update error: the offer has no http(s) address, size or MD5";
            m_failure = UpdateFailure::Verification;
            emit downloadFinished(false);
            return;
        }
        QDir().mkpath(m_env.packageDir);
        QFile::setPermissions(m_env.packageDir, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        // Only the sanitised last URL segment becomes the name, and it holds no "/", so the file
        // lands directly in packageDir.
        m_packagePath = m_env.packageDir + QLatin1Char('/') + UpdateFiles::packageFileName(url);
        qCDebug(lcUpdate) << "down file:" << m_packagePath;
        QFile::remove(m_packagePath); // an older package of this name in our own folder
        m_downloading = true;
        m_downloader->setExpected(m_offer.totalSize, m_offer.md5);
        m_downloader->download(m_offer.appUrl, m_packagePath, false);
        return;
    }
    if (m_files.isEmpty()) {
        // No check reply has offered anything: there is nothing to install.
        qCWarning(lcUpdate) << "down update error: no update has been offered";
        m_failure = UpdateFailure::Other;
        emit downloadFinished(false);
        return;
    }
    // The previous run's files are deleted so checkUpdateFiles judges only what this run fetched.
    UpdateFiles::removeFolderTree(m_updateDir);
    m_filesDone = 0;
    m_bytesDone = 0;
    m_downloading = true;
    downFiles();
}

void UpdateMain::onDownloadProgress(qlonglong bytesReceived, qlonglong bytesTotal)
{
    emit downloadPercent(bytesReceived, bytesTotal);
}

// Ends the package route. A failure keeps the downloader's reason; success only marks the package
// ready, and it is started later by runUpdate or onCheckedFinished.
void UpdateMain::onDownFinished(QByteArray data, QString error)
{
    Q_UNUSED(data)
    m_downloading = false;
    qCDebug(lcUpdate) << "down finished:" << error;
    if (!error.isEmpty()) {
        qCWarning(lcUpdate) << "down update error:" << error;
        m_failure = m_downloader->failure();
        emit downloadFinished(false);
        return;
    }
    m_ready = true;
    // need is written from m_backFlag and move as false, whereas the file-list route writes both
    // as true.
    setNeedUpdate(m_backFlag, false);
    emit downloadFinished(true);
}

void UpdateMain::downFiles()
{
    // m_filesDone indexes the next file: each file's finished() comes back through
    // onDownOneFinished, which advances it and calls this again, so files are fetched one after
    // another.
    if (m_filesDone < m_files.size()) {
        const QVariantMap map = m_files.at(m_filesDone);
        const QString path = map.value(QStringLiteral("path")).toString();
        if (!isSafeRelativePath(path)) {
            qCWarning(lcUpdate) << "listed file outside the update folder:" << path.left(200);
            finishRoute(UpdateFailure::Verification);
            return;
        }
        // A fresh downloader per file, deleted in onDownOneFinished; its listed entry travels
        // along as the "data" property.
        auto *downloader = new UpdateDownloader(this);
        connect(downloader, &UpdateDownloader::downloadProgress, this, &UpdateMain::onDownOneloadProgress);
        connect(downloader, &UpdateDownloader::finished, this, &UpdateMain::onDownOneFinished);
        downloader->setProperty("data", map);
        const QVariant size = map.value(QStringLiteral("size"));
        // A missing size is passed as -1 and a missing md5 as empty, so that check is skipped
        // during this download; checkUpdateFiles still compares the MD5 afterwards.
        downloader->setExpected(size.isValid() ? size.toLongLong() : -1,
                                map.value(QStringLiteral("md5")).toString());
        const QString target = m_updateDir + QLatin1Char('/') + QDir::cleanPath(path);
        QDir().mkpath(QFileInfo(target).absolutePath());
        qCDebug(lcUpdate) << map.value(QStringLiteral("url")).toString().left(200) << target;
        downloader->download(map.value(QStringLiteral("url")).toString(), target, false);
        return;
    }
    // After the last file every file's MD5 is recomputed from disk before the route counts as
    // done.
    finishRoute(checkUpdateFiles() ? UpdateFailure::None : UpdateFailure::Verification);
}

// Ends the file-list route either way; a failure also runs the upgrade-failed hook, which by
// default can open the download page.
void UpdateMain::finishRoute(UpdateFailure failure)
{
    m_downloading = false;
    m_failure = failure;
    if (failure == UpdateFailure::None) {
        m_ready = true;
        setNeedUpdate(true, true);
        emit downloadFinished(true);
        return;
    }
    emit downloadFinished(false);
    qCWarning(lcUpdate) << "failed";
    upgradeFailed();
}

void UpdateMain::onDownOneFinished(QByteArray data, QString error)
{
    Q_UNUSED(data)
    auto *downloader = qobject_cast<UpdateDownloader *>(sender());
    if (!downloader)
        return;
    // deleteLater, not delete, because this runs inside the downloader's own finished() emission.
    downloader->deleteLater();
    if (!error.isEmpty()) {
        qCWarning(lcUpdate) << "file download failed:" << error;
        finishRoute(downloader->failure());
        return;
    }
    const QVariantMap map = downloader->property("data").toMap();
    ++m_filesDone;
    // Progress adds the listed size of each finished file, not the bytes it delivered.
    m_bytesDone += map.value(QStringLiteral("size")).toLongLong();
    downFiles();
}

// The total is the offer's size plus a tenth: with totalSize 1000, 300 bytes of finished files and
// 50 of the current one, this reports 350 of 1100.
void UpdateMain::onDownOneloadProgress(qlonglong bytesReceived, qlonglong bytesTotal)
{
    Q_UNUSED(bytesTotal)
    emit downloadPercent(m_bytesDone + bytesReceived, static_cast<qlonglong>(m_offer.totalSize * 1.1));
}

bool UpdateMain::checkUpdateFiles() const
{
    for (const QVariantMap &map : m_files) {
        const QString file = m_updateDir + QLatin1Char('/') + map.value(QStringLiteral("path")).toString();
        const QByteArray expected = map.value(QStringLiteral("md5")).toString().toLatin1();
        // Compared byte for byte with the listed md5, and fileMd5 gives lower-case hex, so the
        // listed digest must be lower-case to match; a missing or unreadable file fails the whole
        // route.
        const QByteArray actual = QFileInfo::exists(file) ? getFileMd5(file) : QByteArray();
        const bool ok = !actual.isEmpty() && actual == expected;
        qCDebug(lcUpdate) << "file:" << file << ok << actual << expected.left(32);
        if (!ok)
            return false;
    }
    return true;
}

QByteArray UpdateMain::getFileMd5(const QString &path)
{
    return UpdateFiles::fileMd5(path);
}

bool UpdateMain::removeFolderTree(const QString &folder)
{
    return UpdateFiles::removeFolderTree(folder);
}

void UpdateMain::onCheckProgress(qlonglong bytesChecked, qlonglong bytesTotal)
{
    // Shows the check as the last tenth of the bar: with a total of 1000 and 500 checked, this
    // reports 950 of 1000.
    emit downloadPercent(static_cast<qlonglong>(bytesTotal * 0.9 + bytesChecked * 0.1), bytesTotal);
}

void UpdateMain::onCheckedFinished(bool result)
{
    qCDebug(lcUpdate) << "onCheckedFinished" << result;
    // The package passed its MD5: it starts as runUpdate starts it, with the rights it needs.
    if (result && !m_packagePath.isEmpty() && !m_downloading)
        startVerifiedPackage();
}

void UpdateMain::onCancelDown()
{
    // Aborts m_downloader, which reports "aborted" through onDownFinished, and asks the MD5 check
    // to stop.
    m_downloader->abort();
    m_md5Check->stop();
}

void UpdateMain::upgradeFailed()
{
    if (m_env.showUpgradeFailed)
        m_env.showUpgradeFailed();
}

void UpdateMain::runUpdate()
{
    if (!m_ready || m_downloading) {
        qCWarning(lcUpdate) << "run update: nothing has been downloaded";
        return;
    }
    if (!m_env.elevation) {
        qCWarning(lcUpdate) << "run update: no elevation";
        return;
    }
    if (m_packageMode) {
        qCInfo(lcUpdate) << "run update";
        startVerifiedPackage();
        return;
    }
    UpdateInstaller installer(*m_env.elevation);
    const UpdateInstaller::Result result = installer.startUpdateProgram(m_env.appDir);
    // Only a started update program ends this program, through the exit hook; any other outcome
    // runs the administrator-needed hook.
    if (result.endProgram) {
        if (m_env.exitProgram)
            m_env.exitProgram(0);
        return;
    }
    if (m_env.showAdministratorNeeded)
        m_env.showAdministratorNeeded();
}

void UpdateMain::startVerifiedPackage()
{
    // Written without execute rights; a package that is a program runs only once it has them, and
    // gets them only here, after its size and MD5 were checked.
    const QString path = m_packagePath;
    if (QFileInfo(path).isFile() &&
        !QFile::setPermissions(path, QFile::permissions(path) | QFile::ExeOwner | QFile::ExeUser))
        qCWarning(lcUpdate) << "cannot make the package executable:" << path;
    startUpdateExe(QDir::toNativeSeparators(path));
}

void UpdateMain::startUpdateExe(const QString &path)
{
    if (!m_env.elevation)
        return;
    UpdateInstaller installer(*m_env.elevation);
    // Read before the start, because the result alone does not tell which kind of start was made.
    const bool administrator = m_env.elevation->isAdministrator();
    const UpdateInstaller::Result result = installer.startPackage(path);
    if (result.endProgram) {
        if (m_env.exitProgram)
            m_env.exitProgram(0);
        return;
    }
    // As administrator the program would have ended: it stays, and says so. Otherwise the user
    // answered the prompt; a refusal is only logged.
    if (administrator)
        upgradeFailed();
}
