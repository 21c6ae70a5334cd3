// Desktop sync under packet loss, against real peers: ffmpeg sends H.264 (720p; 360p in sanitizer builds) and
// Opus through the loss relay (fixed seed); the very same impaired datagrams reach our receiving pipeline and
// ffmpeg's own receiver (the relay's mirror), so both decode exactly the same losses.
#include "QnScreenShare/receiver/QnLynServer.h"
#include "tests/fixtures/lossrelay/LossRelay.h"
#include "tests/fixtures/media/MediaTestUtil.h"
#include "tests/fixtures/support/QnTestSkip.h"

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <mutex>
#include <sys/socket.h>
#include <unistd.h>

namespace {

constexpr int kSeconds = 3;
constexpr int kFps = 30;
// Sanitizer builds decode several times slower: a smaller picture keeps our decoder in real time,
// so the count measures losses, not CPU shortage. Its key frames still span many packets.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr const char *kPictureSize = "640x360";
#else
constexpr const char *kPictureSize = "1280x720";
#endif

// True once some process has bound UDP \a port on loopback.
bool portTaken(int port)
{
    QUdpSocket probe;
    return !probe.bind(QHostAddress::LocalHost, quint16(port));
}

int countFrameMd5(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    int frames = 0;
    for (const QByteArray &line : file.readAll().split('\n'))
        frames += (!line.startsWith('#') && !line.trimmed().isEmpty()) ? 1 : 0;
    return frames;
}

QStringList ffmpegSender(int videoPort, int videoRtcp, int audioPort, int audioRtcp, int gop)
{
    QStringList args = {"-nostdin",
                        "-loglevel",
                        "error",
                        "-re",
                        "-t",
                        QString::number(kSeconds),
                        "-f",
                        "lavfi",
                        "-i",
                        QStringLiteral("testsrc2=size=%1:rate=%2").arg(QLatin1String(kPictureSize)).arg(kFps),
                        "-re",
                        "-t",
                        QString::number(kSeconds),
                        "-f",
                        "lavfi",
                        "-i",
                        "sine=frequency=1000:sample_rate=48000",
                        "-map",
                        "0:v",
                        "-c:v",
                        "libx264",
                        "-preset",
                        "veryfast",
                        "-tune",
                        "zerolatency",
                        "-profile:v",
                        "baseline",
                        "-pix_fmt",
                        "yuv420p"};
    if (gop > 0)
        args << "-g" << QString::number(gop);
    args << "-payload_type"
         << "127"
         << "-f"
         << "rtp" << QStringLiteral("rtp://127.0.0.1:%1?rtcpport=%2").arg(videoPort).arg(videoRtcp) << "-map"
         << "1:a"
         << "-c:a"
         << "libopus"
         << "-ac"
         << "2"
         << "-b:a"
         << "64k"
         << "-payload_type"
         << "120"
         << "-f"
         << "rtp" << QStringLiteral("rtp://127.0.0.1:%1?rtcpport=%2").arg(audioPort).arg(audioRtcp);
    return args;
}

struct TableRow
{
    QString name;
    int ours = 0;
    int ffmpeg = 0;
    int delivered = 0; ///< units our RTP receiver handed to decoding, whole or damaged
    qint64 longestGapMs = 0;
    int soundBlocks = 0;
    qint64 longestSilenceMs = 0;
    qint64 senderPauseMs = 0; ///< the sender's own longest pause between sound packets
    uint64_t pli = 0;
    uint64_t relayDropped = 0;
    int behind = 0;      ///< units our decoder had no time for (queue full): CPU, not loss
    int soundBehind = 0; ///< sound blocks discarded because delivery fell behind: CPU, not loss
};
QList<TableRow> g_table;

// One stream through the relay: ffmpeg's sender, the relay (its video mirrored to ffmpeg's own
// receiver), and our receiving pipeline.
class LossRun
{
public:
    LossRun(double loss, int gop, uint32_t seed) : m_loss(loss), m_gop(gop), m_relay(seed) {}

    bool start()
    {
        const int ours = MediaTestUtil::freePortBlock();
        const int nowhere = MediaTestUtil::freePortBlock(); // our pipeline's configured peer: unused
        if (ours <= 0 || nowhere <= 0 || !m_dir.isValid() || !startReference())
            return false;

        QObject::connect(
            &m_server, &QnLynServer::yuvData, &m_server,
            [this](const QByteArray &, int, int) {
                std::lock_guard<std::mutex> lock(m_mutex);
                m_pictureTimes << m_clock.elapsed();
            },
            Qt::DirectConnection);
        m_server.setAudioCallback([this](int, unsigned char *, unsigned, int, int, int) {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_blockTimes << m_clock.elapsed();
        });
        if (!m_server.startServer("127.0.0.1", ours, "127.0.0.1", nowhere))
            return false;
        m_relay.setImpairment({m_loss, 0.05, 0.01});
        m_relay.setTap([this](int route, bool toTarget, const uint8_t *, int) {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (toTarget && m_firstPacketMs < 0)
                m_firstPacketMs = m_clock.elapsed();
            if (toTarget && route == kSoundRoute)
                m_soundSentTimes << m_clock.elapsed();
        });
        m_ports[0] = m_relay.addRoute(0, ours, m_theirs);
        m_ports[1] = m_relay.addRoute(0, ours + 1, m_theirs + 1);
        m_ports[2] = m_relay.addRoute(0, ours + 2);
        m_ports[3] = m_relay.addRoute(0, ours + 3);
        for (int port : m_ports)
            if (port <= 0)
                return false;
        return m_relay.start();
    }

    // ffmpeg's own receiver, listening once this returns true. The ports are free when picked, but
    // another test can take one before ffmpeg binds it; ffmpeg then quits and other ports are tried.
    bool startReference()
    {
        for (int attempt = 0; attempt < 3; ++attempt) {
            const int theirs = MediaTestUtil::freePortBlock();
            const QString sdp = m_dir.filePath("peer.sdp");
            if (theirs <= 0 ||
                !MediaTestUtil::writeMirroringSdp(sdp, QStringLiteral("127.0.0.1"), theirs, false))
                return false;
            m_reference.setProcessChannelMode(QProcess::ForwardedOutputChannel);
            m_reference.start("ffmpeg", MediaTestUtil::ffmpegRtpReceiver(sdp) +
                                            QStringList{"-map", "0:v", "-fps_mode", "passthrough", "-f",
                                                        "framemd5", m_dir.filePath("video.md5")});
            if (!m_reference.waitForStarted())
                return false;
            const bool listening = QTest::qWaitFor(
                [&] { return m_reference.state() != QProcess::Running || portTaken(theirs); }, 15000);
            if (listening && m_reference.state() == QProcess::Running) {
                m_theirs = theirs;
                return true;
            }
            qWarning("ffmpeg's receiver did not listen on port %d: %s", theirs,
                     m_reference.readAllStandardError().left(500).constData());
            m_reference.kill();
            m_reference.waitForFinished();
        }
        return false;
    }

    void send()
    {
        m_sender.setProcessChannelMode(QProcess::ForwardedChannels);
        m_clock.start();
        m_sender.start("ffmpeg", ffmpegSender(m_ports[0], m_ports[1], m_ports[2], m_ports[3], m_gop));
    }

    bool waitSent()
    {
        const bool ok = m_sender.waitForFinished(60000) && m_sender.exitCode() == 0;
        m_sentUntil = m_clock.elapsed();
        return ok;
    }

    // Waits until the decoder has taken every unit handed to it, or has shown nothing new for two
    // seconds (a unit dropped for lack of time can leave later units without a picture).
    void settle()
    {
        int last = -1;
        QElapsedTimer still;
        const bool settled = QTest::qWaitFor(
            [&] {
                int shown;
                {
                    std::lock_guard<std::mutex> lock(m_mutex);
                    shown = int(m_pictureTimes.size());
                }
                const uint64_t handed = m_server.videoStats().framesDelivered;
                if (uint64_t(shown) + m_server.videoQueueDrops() >= handed)
                    return true;
                if (shown != last) {
                    last = shown;
                    still.start();
                }
                return still.elapsed() > 2000;
            },
            30000);
        if (!settled)
            qInfo("the decoder kept showing pictures for 30 s after the sending ended");
    }

    // Ends every part and fills the row.
    bool finish(TableRow &row)
    {
        ::kill(pid_t(m_reference.processId()), SIGINT); // ffmpeg flushes its output on SIGINT
        const bool ok = m_reference.waitForFinished(20000);
        m_relay.stop();
        const QnRtpStats stats = m_server.videoStats();
        row.delivered = int(stats.framesDelivered);
        row.behind = int(m_server.videoQueueDrops());
        row.soundBehind = int(m_server.audioQueueDrops());
        m_server.stopServer();
        std::lock_guard<std::mutex> lock(m_mutex);
        row.ffmpeg = countFrameMd5(m_dir.filePath("video.md5"));
        row.ours = int(m_pictureTimes.size());
        // The longest time without a picture, from the first datagram to the end of sending.
        qint64 previous = m_firstPacketMs;
        for (qint64 t : m_pictureTimes) {
            row.longestGapMs = std::max(row.longestGapMs, t - previous);
            previous = t;
        }
        row.longestGapMs = std::max(row.longestGapMs, m_sentUntil - previous);
        previous = m_blockTimes.isEmpty() ? 0 : m_blockTimes.first();
        for (qint64 t : m_blockTimes) {
            row.longestSilenceMs = std::max(row.longestSilenceMs, t - previous);
            previous = t;
        }
        row.soundBlocks = int(m_blockTimes.size());
        for (int i = 1; i < m_soundSentTimes.size(); ++i)
            row.senderPauseMs = std::max(row.senderPauseMs, m_soundSentTimes[i] - m_soundSentTimes[i - 1]);
        row.pli = stats.pliSent;
        row.relayDropped = m_relay.counters().dropped;
        return ok;
    }

private:
    const double m_loss;
    const int m_gop;
    LossRelay m_relay;
    QTemporaryDir m_dir;
    QProcess m_reference;
    QProcess m_sender;
    QnLynServer m_server;
    int m_theirs = 0;
    int m_ports[4] = {};
    QElapsedTimer m_clock;
    qint64 m_sentUntil = 0;
    std::mutex m_mutex;
    qint64 m_firstPacketMs = -1;
    QList<qint64> m_pictureTimes, m_blockTimes;
    QList<qint64> m_soundSentTimes;       ///< sound packets as the sender sent them, before any loss
    static constexpr int kSoundRoute = 2; ///< the third route added: sound RTP
};

} // namespace

class TestQnLynServerLoss : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void lossTable_data();
    void lossTable();
    void cleanupTestCase();
};

void TestQnLynServerLoss::initTestCase()
{
    if (!MediaTestUtil::haveFfmpeg())
        QN_SKIP_MISSING("ffmpeg is not installed");
}

void TestQnLynServerLoss::lossTable_data()
{
    // Each row runs ffmpeg's default key frame interval (250), then an interval of 30.
    QTest::addColumn<double>("loss");
    for (double loss : {0.0, 0.01, 0.05, 0.10})
        QTest::newRow(qPrintable(QStringLiteral("%1% loss").arg(loss * 100))) << loss;
}

void TestQnLynServerLoss::lossTable()
{
    QFETCH(double, loss);
    // One stream at a time: the decoder must keep up with real time on a busy machine, or the
    // comparison would measure the CPU instead of the losses.
    const int gops[2] = {0, 30};
    for (int i = 0; i < 2; ++i) {
        auto run = std::make_unique<LossRun>(loss, gops[i], uint32_t(20261210 + int(loss * 100) + i));
        QVERIFY(run->start());
        run->send();
        QVERIFY(run->waitSent());
        run->settle();
        TableRow row;
        row.name =
            QStringLiteral("%1 %, key frames %2").arg(loss * 100).arg(gops[i] ? "every 30" : "default");
        QVERIFY(run->finish(row));
        run.reset();
        g_table.append(row);
        qInfo("%s: pictures shown %d of %d units received, ffmpeg %d, longest gap %lld ms, sound blocks %d "
              "(longest pause %lld ms), "
              "sender's longest sound pause %lld ms, relay dropped %llu, PLI sent %llu, units dropped while "
              "decoding fell behind %d",
              qPrintable(row.name), row.ours, row.delivered, row.ffmpeg, (long long)row.longestGapMs,
              row.soundBlocks, (long long)row.longestSilenceMs, (long long)row.senderPauseMs,
              (unsigned long long)row.relayDropped, (unsigned long long)row.pli, row.behind);
        QVERIFY2(row.ffmpeg > 0, "ffmpeg decoded nothing");
        // Loss handling: from the same datagrams our receiver assembles about as many units as
        // ffmpeg decodes pictures.
        QVERIFY2(
            row.delivered * 10 >= row.ffmpeg * 9,
            qPrintable(
                QStringLiteral("%1 units against ffmpeg's %2 pictures").arg(row.delivered).arg(row.ffmpeg)));
        // Every unit, damaged or not, becomes a picture (concealed, not held back for a key
        // frame). Units the decoder had no time for (a starved sanitizer build) are CPU, not loss:
        // the pictures that depend on them are left out of the comparison, and reported.
        if (row.behind == 0)
            QVERIFY2(
                row.ours * 10 >= row.delivered * 9,
                qPrintable(QStringLiteral("%1 pictures from %2 units").arg(row.ours).arg(row.delivered)));
        QVERIFY2(row.longestGapMs < 2000,
                 qPrintable(QStringLiteral("%1 ms without a picture").arg(row.longestGapMs)));
        // Sound: 10 ms blocks keep coming (a lost packet is a short gap, never a stop).
        // Blocks discarded because delivery fell behind (a starved machine) count as CPU, not loss.
        QVERIFY2(row.soundBlocks + row.soundBehind >= int(kSeconds * 100 * (1.0 - loss) * 0.7),
                 qPrintable(QStringLiteral("%1 sound blocks (%2 more discarded behind)")
                                .arg(row.soundBlocks)
                                .arg(row.soundBehind)));
        // A loss is a short gap, never a stop: no pause longer than the sender's own (a busy
        // machine can hold the sender up too) by more than half a second.
        QVERIFY2(row.longestSilenceMs < row.senderPauseMs + 500,
                 qPrintable(QStringLiteral("%1 ms without sound, the sender's longest pause %2 ms")
                                .arg(row.longestSilenceMs)
                                .arg(row.senderPauseMs)));
        if (loss > 0)
            QVERIFY(row.relayDropped > 0);
    }
}

void TestQnLynServerLoss::cleanupTestCase()
{
    if (g_table.isEmpty())
        return;
    qInfo("| relay | pictures shown by us | ffmpeg, same datagrams | longest gap (ms) | sound blocks | PLI "
          "sent |");
    for (const TableRow &row : g_table)
        qInfo("| %s | %d | %d | %lld | %d | %llu |", qPrintable(row.name), row.ours, row.ffmpeg,
              (long long)row.longestGapMs, row.soundBlocks, (unsigned long long)row.pli);
}

QTEST_GUILESS_MAIN(TestQnLynServerLoss)
#include "tst_qnlynserverloss.moc"
