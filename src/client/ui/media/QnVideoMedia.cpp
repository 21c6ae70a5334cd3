/*
 * Holds the media tile's plain rules as free functions with no shared state. They parse the remote
 * media command from peer JSON, turn command seconds into a seek position, step the volume and map
 * it onto the player's scale. They also format the buffer speed and status texts, build the stop
 * report JSON and convert I420 buffers to RGB32 images. None of them touches a widget, so each can
 * be called alone.
 */
#include "client/ui/media/QnVideoMedia.h"

#include "common/json/QnPeerJson.h"

#include <QAudio>
#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <cmath>

namespace QnVideoMedia {

std::optional<Command> parseCommand(const QByteArray &bytes)
{
    const std::optional<QJsonObject> parsed = parsePeerObject(bytes);
    // Bytes that parsePeerObject cannot read as an object yield nullopt.
    if (!parsed)
        return std::nullopt;
    const QJsonObject &object = *parsed;
    const QJsonValue type = object.value(QStringLiteral("type"));
    if (!type.isDouble())
        return std::nullopt;
    const double value = type.toDouble();
    // Fractional or out-of-range types are refused: 2.5 and 7 give nullopt, while 6.0 gives
    // CommandPlayPause. A missing "data" or missing field reads as an empty string or 0.
    if (value != std::floor(value) || value < CommandPlay || value > CommandPlayPause)
        return std::nullopt;
    Command command;
    command.type = int(value);
    const QJsonObject data = object.value(QStringLiteral("data")).toObject();
    command.path = data.value(QStringLiteral("path")).toString();
    command.playtime = data.value(QStringLiteral("playtime")).toDouble();
    command.totaltime = data.value(QStringLiteral("totaltime")).toDouble();
    return command;
}

qint64 seekPosition(double playtime)
{
    constexpr double kMaxMs = 9007199254740992.0; // 2^53
    // For example, 1.5 s gives 1500 ms, -3 gives 0 and 1e300 gives 2^53. NaN fails the comparison
    // and also gives 0.
    const double ms = playtime * 1000;
    if (!(ms > 0)) // also NaN
        return 0;
    return qint64(std::min(ms, kMaxMs));
}

int volumeStep(int current, int delta)
{
    const int next = current + delta;
    if (next > 100)
        return current;
    return std::max(0, next);
}

int playerVolume(int sliderValue)
{
    // Out-of-range slider values are clamped first, so -10 counts as 0 and 150 as 100.
    const qreal level = std::min(100, std::max(0, sliderValue)) / 100.0;
    const qreal linear =
        QAudio::convertVolume(level, QAudio::LogarithmicVolumeScale, QAudio::LinearVolumeScale);
    return int(std::lround(linear * 100));
}

QString bufferSpeedText(double speed)
{
    QString unit = QStringLiteral("B/s");
    double value = speed;
    // The thresholds are strict: 2048 gives "   2.0K/s", while exactly 1024 stays "1024.0B/s". The
    // field width of 6 right-aligns the number.
    if (speed > 1073741824.0) {
        value = speed / 1024 / 1024 / 1024;
        unit = QStringLiteral("G/s");
    } else if (speed > 1048576.0) {
        value = speed / 1024 / 1024;
        unit = QStringLiteral("M/s");
    } else if (speed > 1024.0) {
        value = speed / 1024;
        unit = QStringLiteral("K/s");
    }
    return QStringLiteral("%1").arg(value, 6, 'f', 1) + unit;
}

QString mediaStatusText(QMediaPlayer::MediaStatus status)
{
    switch (status) {
    case QMediaPlayer::NoMedia:
        return QCoreApplication::translate("QnVideoItem", "No media");
    case QMediaPlayer::LoadingMedia:
        return QCoreApplication::translate("QnVideoItem", "Loading...");
    case QMediaPlayer::LoadedMedia:
        return QCoreApplication::translate("QnVideoItem", "Loaded");
    case QMediaPlayer::StalledMedia:
        return QCoreApplication::translate("QnVideoItem", "Stalled");
    case QMediaPlayer::BufferingMedia:
        return QCoreApplication::translate("QnVideoItem", "Buffering...");
    case QMediaPlayer::BufferedMedia:
        return QCoreApplication::translate("QnVideoItem", "Buffered");
    case QMediaPlayer::InvalidMedia:
        return QCoreApplication::translate("QnVideoItem", "Invalid meida");
    default:
        return QString();
    }
}

QByteArray stopReport(int button, qint64 playtime, qint64 totaltime)
{
    QJsonObject object;
    object.insert(QStringLiteral("button"), button);
    // The times are stored as doubles, the number type of a JSON value.
    object.insert(QStringLiteral("playtime"), double(playtime));
    object.insert(QStringLiteral("totaltime"), double(totaltime));
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

QImage i420ToImage(const QByteArray &data, int width, int height)
{
    if (width <= 0 || height <= 0 || width > 16384 || height > 16384)
        return QImage();
    // Each chroma sample covers a 2x2 block of luma, with odd sizes rounded up. A 5x3 frame needs
    // 15 luma bytes plus 2 x 3 x 2 chroma bytes, 27 in all.
    const int cw = (width + 1) / 2;
    const int ch = (height + 1) / 2;
    // The sizes are computed in qint64, so even 16384 x 16384 cannot overflow.
    const qint64 need = qint64(width) * height + 2 * qint64(cw) * ch;
    if (data.size() < need)
        return QImage();
    const auto *y = reinterpret_cast<const uchar *>(data.constData());
    const uchar *u = y + qint64(width) * height;
    const uchar *v = u + qint64(cw) * ch;
    QImage image(width, height, QImage::Format_RGB32);
    auto clamp = [](int c) { return c < 0 ? 0 : (c > 255 ? 255 : c); };
    for (int row = 0; row < height; ++row) {
        auto *out = reinterpret_cast<QRgb *>(image.scanLine(row));
        for (int col = 0; col < width; ++col) {
            // Uses the BT.601 studio-range integer formula: luma is offset by 16 and chroma by
            // 128. Adding 128 before shifting right by 8 rounds the result, and clamp keeps each
            // channel within 0 to 255.
            const int c = y[qint64(row) * width + col] - 16;
            const int d = u[qint64(row / 2) * cw + col / 2] - 128;
            const int e = v[qint64(row / 2) * cw + col / 2] - 128;
            out[col] =
                qRgb(clamp((298 * c + 409 * e + 128) >> 8), clamp((298 * c - 100 * d - 208 * e + 128) >> 8),
                     clamp((298 * c + 516 * d + 128) >> 8));
        }
    }
    return image;
}

} // namespace QnVideoMedia
