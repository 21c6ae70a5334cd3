/*
 * Wraps one QSettings object in INI format with UTF-8 text. It reads and writes one group/key at a
 * time and syncs after each write, so an instance opened later sees the change. configPath() finds
 * the per-user settings file, creating its folder and seeding it from a default copy beside the
 * program. appDirPath() supplies that program folder even before the application object exists.
 * fileMd5() hashes a file in bounded chunks, apart from the settings.
 */
#include "common/settings/COption.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QSettings>
#include <QStandardPaths>

Q_LOGGING_CATEGORY(lcSettings, "qn.settings")

namespace {
// Appended to both the per-user data folder and the program folder, so both copies share one
// layout.
const char kConfigRelative[] = "/config/setting.ini";
constexpr qint64 kMd5Chunk = 1048576; // 1 MiB per read
} // namespace

COption::COption(QObject *parent) : QObject(parent) {}

COption::COption(const QString &path, QObject *parent) : QObject(parent)
{
    openSettings(path);
}

COption::~COption() = default;

QString COption::configPath(const QString &name)
{
    QString base = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    QString fallback;
    if (!name.isEmpty()) {
        // The program's path as started: its file name completes the data location, which has no
        // per-program folder before the application object exists; its folder holds the default.
        const QFileInfo program(name);
        QString fileName = program.fileName();
        // Example: the name "C:/app/qn.exe" gives the file name "qn". When the data location does
        // not already contain "qn", the folder becomes <data>/qn.
        if (fileName.endsWith(QLatin1String(".exe")))
            fileName.chop(4);
        // The contains() check stops the folder name from being added twice once the location
        // already names the program.
        if (!fileName.isEmpty() && !base.contains(fileName))
            base += QLatin1Char('/') + fileName;
        fallback = program.absolutePath();
    }

    const QString path = base + QLatin1String(kConfigRelative);
    const QString defaultPath = appDirPath(fallback) + QLatin1String(kConfigRelative);
    // The default is copied only when the file is missing, so user edits are never overwritten. A
    // failed mkpath or copy only logs a warning, and the path is returned either way.
    if (!QFileInfo::exists(path)) {
        if (!QDir().mkpath(base + QLatin1String("/config")))
            qCWarning(lcSettings) << "cannot create the settings folder under" << base;
        if (QFileInfo::exists(defaultPath) && !QFile::copy(defaultPath, path))
            qCWarning(lcSettings) << "cannot copy the default settings" << defaultPath << "to" << path;
        // A just-copied default keeps the read-only bits of an installed file: make it writable.
        QFile::setPermissions(path, QFile::permissions(path) | QFile::WriteOwner | QFile::ReadOwner);
    }
    return path;
}

QString COption::onlineCheckHost(const QString &path)
{
    // A temporary COption opens the file just for this one read.
    const QString host =
        COption(path).value(QStringLiteral("system"), QStringLiteral("onlineCheckHost")).toString().trimmed();
    // A value that is blank after trimming counts as unset and falls back to the built-in host.
    return host.isEmpty() ? QStringLiteral("www.baidu.com") : host;
}

void COption::openSettings(const QString &path)
{
    // Replacing the unique_ptr deletes any earlier QSettings.
    m_settings = std::make_unique<QSettings>(path, QSettings::IniFormat);
    m_settings->setIniCodec("UTF-8");
}

QVariant COption::value(const QString &group, const QString &key, const QVariant &defaultValue) const
{
    if (!m_settings)
        return defaultValue;
    // Every path pairs beginGroup with endGroup, so the object's current group is restored. This
    // is why these const methods still change QSettings state through the pointer.
    m_settings->beginGroup(group);
    const QVariant result = m_settings->value(key, defaultValue);
    m_settings->endGroup();
    return result;
}

bool COption::contains(const QString &group, const QString &key) const
{
    if (!m_settings)
        return false;
    m_settings->beginGroup(group);
    // childKeys() lists only the keys held directly in the group, so keys in subgroups or other
    // groups do not match.
    const bool found = m_settings->childKeys().contains(key, Qt::CaseSensitive);
    m_settings->endGroup();
    return found;
}

void COption::setValue(const QString &group, const QString &key, const QVariant &value)
{
    if (!m_settings) {
        qCWarning(lcSettings) << "setValue without settings:" << group << key;
        return;
    }
    m_settings->beginGroup(group);
    m_settings->setValue(key, value);
    m_settings->endGroup();
    // The sync() right after each write lets a COption made later read the value; status() then
    // reports a file that could not be written.
    m_settings->sync();
    if (m_settings->status() != QSettings::NoError)
        qCWarning(lcSettings) << "cannot write" << m_settings->fileName();
}

QString appDirPath(const QString &fallback)
{
    // applicationDirPath() needs an application object, so this check guards early calls made from
    // configPath().
    const QString dir = QCoreApplication::instance() ? QCoreApplication::applicationDirPath() : QString();
    if (dir.isEmpty() && !fallback.isEmpty())
        return fallback;
    return dir;
}

QString fileMd5(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    QCryptographicHash hash(QCryptographicHash::Md5);
    const qint64 size = file.size();
    qint64 done = 0;
    // Reads at most 1 MiB at a time so memory stays bounded; a 2.5 MiB file is read as 1, 1 and
    // 0.5 MiB. An empty read stops the loop early and hashes only what was read.
    while (done < size) {
        const QByteArray chunk = file.read(qMin(kMd5Chunk, size - done));
        if (chunk.isEmpty())
            break;
        hash.addData(chunk);
        done += chunk.size();
    }
    // toHex() gives lowercase digits, 32 of them for MD5's 16 bytes.
    return QString::fromLatin1(hash.result().toHex());
}
