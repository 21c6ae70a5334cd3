#include "QnScreenShare/receiver/QnLynServer.h"
#include "QnScreenShare/sender/QnLynSender.h"
#include "platform/pulse/LoopbackSource.h"
#include "platform/rtp/Rtcp.h"
#include "platform/rtp/RtpPacket.h"
#include "tests/QnScreenShare/audio/SoundChainFixture.h"
#include "tests/fixtures/lossrelay/LossRelay.h"
#include "tests/fixtures/media/MediaTestUtil.h"
#include "tests/fixtures/pulse/PrivatePulse.h"
#include "tests/fixtures/support/QnTestSkip.h"

#include <QElapsedTimer>

#include <QFile>
#include <QLoggingCategory>
#include <QNetworkDatagram>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <atomic>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

// Mirroring runs against real peers: ffmpeg reading our SDP, our own receiving pipeline, and plain
// UDP sockets. Needs the Xvfb display and the PulseAudio null sink that the test script starts.
class TestQnLynSender : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void idleOperations();
    void streamIdsAdvancePerRun();
    void muteWhileIdleOnlyRecords();
    void ffmpegDecodesMirroring();
    void ffmpegSeesMonotonousTimestamps();
    void restartChangesSizeOnReceiver();
    void nothingSentAfterStop();
    void keyframeFollowsPictureLoss();
    void audioTimestampsOnlyAdvance_data();
    void audioTimestampsOnlyAdvance();
    void unsentBlockPassesItsGapOn();
    void suspendedSinkMovesTheClockOnResume_data();
    void suspendedSinkMovesTheClockOnResume();

private:
    static QString sdp(int base);
};

QString TestQnLynSender::sdp(int base)
{
    return QString::fromUtf8(MediaTestUtil::mirroringSdp(QStringLiteral("127.0.0.1"), base));
}

void TestQnLynSender::idleOperations()
{
    QnLynSender sender;
    QCOMPARE(sender.restartCapture(0, 1280, 720, 30), -1);
    sender.stopSender();
    QVERIFY(!sender.isCapturing());
    QVERIFY(!sender.isRunning());
}

void TestQnLynSender::streamIdsAdvancePerRun()
{
    const int base = MediaTestUtil::freePortBlock();
    QnLynSender sender;
    QVERIFY(sender.startSender(0, 320, 240, 30, QStringLiteral("127.0.0.1"), base + 100, base));
    const uint32_t first = sender.videoStreamId();
    QVERIFY(first >= 2000);
    QCOMPARE(sender.audioStreamId(), first + 1);
    sender.stopSender();
    QVERIFY(sender.startSender(0, 320, 240, 30, QStringLiteral("127.0.0.1"), base + 100, base));
    QCOMPARE(sender.videoStreamId(), first + 2);
    QCOMPARE(sender.audioStreamId(), first + 3);
    sender.stopSender();
}

void TestQnLynSender::muteWhileIdleOnlyRecords()
{
    auto audio = std::make_unique<QnAudioCaptrue>();
    QnAudioCaptrue *audioRaw = audio.get();
    QnLynSender sender(nullptr, std::move(audio));
    sender.setAudioMuted(true);
    sender.setAudioMuted(false); // an unmute while idle must not start capture
    QVERIFY(!audioRaw->isRunning());

    const int base = MediaTestUtil::freePortBlock();
    sender.setAudioMuted(true);
    QVERIFY(sender.startSender(0, 320, 240, 30, QStringLiteral("127.0.0.1"), base + 100, base));
    QVERIFY(!audioRaw->isRunning()); // a muted output starts the run without sound
    sender.setAudioMuted(false);
    QVERIFY(audioRaw->isRunning());
    sender.setAudioMuted(true);
    QVERIFY(!audioRaw->isRunning());
    sender.stopSender();
}

void TestQnLynSender::ffmpegDecodesMirroring()
{
    if (!MediaTestUtil::haveFfmpeg())
        QN_SKIP_MISSING("ffmpeg is not installed");
    const bool haveSound = !qEnvironmentVariableIsEmpty("PULSE_SERVER");
    QTemporaryDir dir;
    const int remote = MediaTestUtil::freePortBlock();
    const int local = MediaTestUtil::freePortBlock();
    QFile sdpFile(dir.filePath("peer.sdp"));
    QVERIFY(sdpFile.open(QIODevice::WriteOnly));
    sdpFile.write(sdp(remote).toUtf8());
    sdpFile.close();

    // The peer reports its progress on stdout: "frame=N" is the pictures it has written so far.
    QProcess peer;
    peer.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    peer.start(QStringLiteral("ffmpeg"),
               QStringList{"-progress", "pipe:1", "-stats_period", "0.2"} +
                   MediaTestUtil::ffmpegRtpReceiver(sdpFile.fileName()) +
                   QStringList{"-map", "0:v", "-f", "framemd5", dir.filePath("video.md5"), "-map", "0:a",
                               "-ac", "2", "-ar", "48000", "-f", "s16le", dir.filePath("audio.raw")});
    QVERIFY(peer.waitForStarted());
    QString progress;
    auto peerFrames = [&] {
        progress += QString::fromUtf8(peer.readAllStandardOutput());
        static const QRegularExpression frameLine(QStringLiteral("(?:^|\\n)frame=(\\d+)\\n"));
        int frames = 0;
        for (auto it = frameLine.globalMatch(progress); it.hasNext();)
            frames = it.next().captured(1).toInt();
        return frames;
    };
    // ffmpeg binds its ports after reading the SDP; what is sent before is lost.
    QTRY_VERIFY_WITH_TIMEOUT(MediaTestUtil::portsTaken(remote), 30000);

    QnLynSender sender;
    QVERIFY(sender.startSender(0, 1280, 720, 30, QStringLiteral("127.0.0.1"), remote, local));
    QProcess tone;
    if (haveSound) {
        tone.setProcessChannelMode(QProcess::ForwardedChannels);
        tone.start(QStringLiteral("ffmpeg"),
                   {"-nostdin", "-loglevel", "error", "-re", "-f", "lavfi", "-i",
                    "sine=frequency=1000:sample_rate=48000", "-t", "4", "-ac", "2", "-buffer_duration", "50",
                    "-f", "pulse", "-device", "cast_sink", "tone"});
        QVERIFY(tone.waitForStarted());
        // The whole tone is played while the sender records, however late the player runs.
        QTRY_VERIFY_WITH_TIMEOUT(tone.state() == QProcess::NotRunning, 30000);
    }
    // Capture must not stall: the peer decodes pictures for as long as it takes to see 50.
    QTRY_VERIFY2_WITH_TIMEOUT(peerFrames() >= 50, qPrintable(QString::number(peerFrames())), 30000);
    sender.stopSender();
    QTest::qWait(500);
    peer.terminate(); // ffmpeg flushes and closes its outputs on SIGTERM
    QVERIFY(peer.waitForFinished(20000));

    QFile md5(dir.filePath("video.md5"));
    QVERIFY(md5.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(md5.readAll());
    QVERIFY2(text.contains("#dimensions 0: 1280x720"), qPrintable(text.left(400)));
    int frames = 0;
    for (const QString &line : text.split('\n'))
        frames += (!line.startsWith('#') && !line.trimmed().isEmpty()) ? 1 : 0;
    QVERIFY2(frames >= 50, qPrintable(QString::number(frames)));

    if (haveSound) {
        QFile raw(dir.filePath("audio.raw"));
        QVERIFY(raw.open(QIODevice::ReadOnly));
        const QByteArray bytes = raw.readAll();
        std::vector<int16_t> pcm(size_t(bytes.size() / 2));
        std::memcpy(pcm.data(), bytes.constData(), pcm.size() * 2);
        QVERIFY2(pcm.size() > 48000 * 2, qPrintable(QString::number(pcm.size())));
        // The tone sounds somewhere within the stream, and a player starved of time (a loaded
        // machine, a sanitised build) runs the sink dry meanwhile: what sounds must be the tone,
        // for at least a second of its four.
        double sounding = 0.0;
        const double f = MediaTestUtil::toneFrequencyIgnoringGaps(pcm, &sounding);
        int peak = 0;
        for (int16_t v : pcm)
            peak = std::max(peak, std::abs(int(v)));
        const QString what = QStringLiteral("tone %1 Hz for %2 s, %3 samples, peak %4")
                                 .arg(f)
                                 .arg(sounding)
                                 .arg(pcm.size())
                                 .arg(peak);
        QVERIFY2(std::abs(f - 1000.0) < 30.0, qPrintable(what));
        QVERIFY2(sounding >= 1.0, qPrintable(what));
    }
}

void TestQnLynSender::ffmpegSeesMonotonousTimestamps()
{
    // Our live stream, the sound card's sound included, through a plain relay into ffmpeg reading
    // the SDP. ffmpeg places each stream's packets by the NTP/RTP mapping of its latest sender
    // report: a mapping that moves from one report to the next makes time step back in its output
    // ("Non-monotonous DTS"). The relay counts the reports: the run lasts until each stream has
    // sent three and the sound has gone on after its third.
    if (!MediaTestUtil::haveFfmpeg())
        QN_SKIP_MISSING("ffmpeg is not installed");
    if (qEnvironmentVariableIsEmpty("PULSE_SERVER"))
        QN_SKIP_MISSING("no PulseAudio server for the sound card");
    QTemporaryDir dir;
    const int relayBase = MediaTestUtil::freePortBlock();
    const int peerBase = MediaTestUtil::freePortBlock();
    const int local = MediaTestUtil::freePortBlock();
    QVERIFY(
        MediaTestUtil::writeMirroringSdp(dir.filePath("peer.sdp"), QStringLiteral("127.0.0.1"), peerBase));

    QProcess peer;
    peer.start(QStringLiteral("ffmpeg"),
               MediaTestUtil::ffmpegRtpReceiver(dir.filePath("peer.sdp"), QStringLiteral("warning")) +
                   QStringList{"-map", "0:v", "-map", "0:a", "-c", "copy", "-f", "framemd5",
                               dir.filePath("packets.md5")});
    QVERIFY(peer.waitForStarted());
    // ffmpeg binds its four ports after reading the SDP. Until then our datagrams are lost, the
    // first sender reports with them, and ffmpeg would place the first seconds without a report.
    QTRY_VERIFY_WITH_TIMEOUT(([&] {
                                 for (int port = peerBase; port < peerBase + 4; ++port)
                                     if (MediaTestUtil::portsFree(port, 1))
                                         return false;
                                 return true;
                             }()),
                             20000);

    std::mutex mutex;
    int reports[2] = {0, 0}; // sender reports relayed: video, sound
    int soundAfterThird = 0; // sound packets relayed after the third sound report
    LossRelay relay(1);
    relay.setTap([&](int route, bool toTarget, const uint8_t *data, int length) {
        if (!toTarget)
            return;
        std::lock_guard<std::mutex> lock(mutex);
        if ((route == 1 || route == 3) && length >= 8 && data[1] == 200)
            ++reports[route / 2];
        else if (route == 2 && reports[1] >= 3)
            ++soundAfterThird;
    });
    for (int i = 0; i < 4; ++i)
        QCOMPARE(relay.addRoute(relayBase + i, peerBase + i), relayBase + i);
    QVERIFY(relay.start());

    QnLynSender sender;
    QVERIFY(sender.startSender(0, 640, 360, 30, QStringLiteral("127.0.0.1"), relayBase, local));
    QTRY_VERIFY_WITH_TIMEOUT(([&] {
                                 std::lock_guard<std::mutex> lock(mutex);
                                 return reports[0] >= 3 && soundAfterThird >= 100;
                             }()),
                             30000);
    sender.stopSender();
    relay.stop();
    peer.terminate(); // ffmpeg flushes and closes its outputs on SIGTERM
    QVERIFY(peer.waitForFinished(20000));
    const QString log = QString::fromUtf8(peer.readAllStandardError());

    // Both streams reached ffmpeg's output.
    QFile md5(dir.filePath("packets.md5"));
    QVERIFY(md5.open(QIODevice::ReadOnly));
    int packets[2] = {0, 0};
    for (const QByteArray &line : md5.readAll().split('\n')) {
        if (line.startsWith("0,"))
            ++packets[0];
        else if (line.startsWith("1,"))
            ++packets[1];
    }
    QVERIFY2(packets[0] >= 30 && packets[1] >= 300,
             qPrintable(QStringLiteral("%1 video and %2 sound packets").arg(packets[0]).arg(packets[1])));
    QStringList steps;
    for (const QString &line : log.split('\n'))
        if (line.contains(QLatin1String("Non-monotonous DTS")))
            steps << line.trimmed();
    QVERIFY2(steps.isEmpty(),
             qPrintable(QStringLiteral("%1 times, first: %2").arg(steps.size()).arg(steps.value(0))));
}

void TestQnLynSender::restartChangesSizeOnReceiver()
{
    const int remote = MediaTestUtil::freePortBlock();
    const int local = MediaTestUtil::freePortBlock();
    std::mutex mutex;
    QVector<QSize> sizes;
    QnLynServer receiver;
    connect(
        &receiver, &QnLynServer::yuvData, &receiver,
        [&](const QByteArray &, int w, int h) {
            std::lock_guard<std::mutex> lock(mutex);
            sizes << QSize(w, h);
        },
        Qt::DirectConnection);
    QVERIFY(receiver.startServer(QStringLiteral("127.0.0.1"), remote, QStringLiteral("127.0.0.1"), local));

    QnLynSender sender;
    QVERIFY(sender.startSender(0, 1280, 720, 30, QStringLiteral("127.0.0.1"), remote, local));
    auto seen = [&](QSize s) {
        std::lock_guard<std::mutex> lock(mutex);
        return sizes.contains(s);
    };
    QTRY_VERIFY_WITH_TIMEOUT(seen(QSize(1280, 720)), 10000);
    QCOMPARE(sender.restartCapture(0, 1920, 1080, 30), 0);
    QTRY_VERIFY_WITH_TIMEOUT(seen(QSize(1920, 1080)), 10000);
    QVERIFY(sender.isCapturing());
    sender.stopSender();
    receiver.stopServer();
    QCOMPARE(sender.encodeFailures(), uint64_t(0));
}

void TestQnLynSender::nothingSentAfterStop()
{
    const int remote = MediaTestUtil::freePortBlock();
    const int local = MediaTestUtil::freePortBlock();
    std::vector<std::unique_ptr<QUdpSocket>> sockets;
    for (int i = 0; i < 4; ++i) {
        sockets.push_back(std::make_unique<QUdpSocket>());
        QVERIFY(sockets.back()->bind(QHostAddress::LocalHost, quint16(remote + i)));
    }
    auto drain = [&] {
        int n = 0;
        for (auto &s : sockets)
            while (s->hasPendingDatagrams()) {
                s->receiveDatagram();
                ++n;
            }
        return n;
    };
    QnLynSender sender;
    QVERIFY(sender.startSender(0, 640, 360, 30, QStringLiteral("127.0.0.1"), remote, local));
    QTRY_VERIFY_WITH_TIMEOUT(sockets[0]->hasPendingDatagrams(), 10000);
    QTest::qWait(500);
    sender.stopSender();
    QTest::qWait(100);
    QVERIFY(drain() > 0);
    QTest::qWait(400);
    QCOMPARE(drain(), 0);
}

namespace {

// True when the RTP datagram opens an IDR slice (single NAL unit, FU-A start or inside STAP-A).
bool opensIdr(const uint8_t *data, int length)
{
    qnrtp::RtpHeader h;
    if (qnrtp::parseRtp(data, length, h) != qnrtp::ParseStatus::Used || h.payloadSize < 2)
        return false;
    const uint8_t *p = h.payload;
    const int type = p[0] & 0x1f;
    if (type == 5)
        return true;
    if (type == 28)
        return (p[1] & 0x80) && (p[1] & 0x1f) == 5;
    if (type == 24) {
        for (int pos = 1; pos + 2 < h.payloadSize;) {
            const int size = qnrtp::rd16(p + pos);
            if (size < 1 || pos + 2 + size > h.payloadSize)
                break;
            if ((p[pos + 2] & 0x1f) == 5)
                return true;
            pos += 2 + size;
        }
    }
    return false;
}

bool carriesPli(const uint8_t *data, int length)
{
    qnrtp::RtcpInfo info;
    return qnrtp::parseRtcp(data, length, info) == qnrtp::ParseStatus::Used && !info.pliMediaSsrcs.empty();
}

// When the sender took each key-frame request in hand, read from its log line and stamped on the
// test's clock: a loaded machine may run the sender's RTCP thread well after the request passed.
struct RequestLog
{
    std::mutex lock;
    QElapsedTimer clock; // a copy of the test's clock
    QList<qint64> handled;
    std::atomic<QtMessageHandler> previous{nullptr}; // set once the handler is in place
};
std::atomic<RequestLog *> g_requestLog{nullptr};

void recordRequests(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    RequestLog *log = g_requestLog.load();
    if (!log)
        return;
    if (message.contains(QLatin1String("peer asks for a key frame"))) {
        std::lock_guard<std::mutex> guard(log->lock);
        log->handled << log->clock.elapsed();
    }
    if (const QtMessageHandler previous = log->previous.load())
        previous(type, context, message);
}

} // namespace

void TestQnLynSender::keyframeFollowsPictureLoss()
{
    // Our sender -> loss relay (10 %) -> our receiving pipeline. The relay reads the stream as
    // the sender emits it and the RTCP coming back: every PLI is answered by an IDR.
    const int relayBase = MediaTestUtil::freePortBlock();
    const int local = MediaTestUtil::freePortBlock();
    const int receiverBase = MediaTestUtil::freePortBlock();
    const int nowhere = MediaTestUtil::freePortBlock();
    std::atomic<int> pictures{0};
    QnLynServer receiver;
    connect(
        &receiver, &QnLynServer::yuvData, &receiver, [&](const QByteArray &, int, int) { ++pictures; },
        Qt::DirectConnection);
    QVERIFY(receiver.startServer(QStringLiteral("127.0.0.1"), receiverBase, QStringLiteral("127.0.0.1"),
                                 nowhere));

    std::mutex mutex;
    QElapsedTimer clock;
    clock.start();
    QList<qint64> pliTimes, idrTimes, frameEnds;
    LossRelay relay(20261211);
    relay.setImpairment({0.10, 0.05, 0.01});
    relay.setTap([&](int route, bool toTarget, const uint8_t *data, int length) {
        std::lock_guard<std::mutex> lock(mutex);
        if (route == 0 && toTarget && length >= 12 && (data[1] & 0x80))
            frameEnds << clock.elapsed(); // the marker bit: a picture's last packet
        if (route == 0 && toTarget && opensIdr(data, length))
            idrTimes << clock.elapsed();
        else if (route == 1 && !toTarget && carriesPli(data, length))
            pliTimes << clock.elapsed();
    });
    for (int i = 0; i < 4; ++i)
        QCOMPARE(relay.addRoute(relayBase + i, receiverBase + i), relayBase + i);
    QVERIFY(relay.start());

    // The sender honours one request per 500 ms: judge the PLIs well clear of the previous one.
    auto judgedPlis = [](const QList<qint64> &plis) {
        QList<qint64> judged;
        for (qint64 pli : plis) {
            if (judged.isEmpty() || pli - judged.last() >= 600)
                judged << pli;
        }
        return judged;
    };
    static RequestLog requests; // outlives a log line still being written as the test ends
    requests.clock = clock;
    requests.handled.clear();
    QLoggingCategory::setFilterRules(QStringLiteral("qn.rtp.debug=true"));
    g_requestLog = &requests;
    requests.previous = qInstallMessageHandler(recordRequests);
    auto restoreLog = [&] {
        if (g_requestLog.exchange(nullptr))
            qInstallMessageHandler(requests.previous);
    };
    const auto restoreOnExit = qScopeGuard(restoreLog);
    QnLynSender sender;
    QVERIFY(sender.startSender(0, 640, 360, 30, QStringLiteral("127.0.0.1"), relayBase, local));
    QList<qint64> judged;
    QTRY_VERIFY_WITH_TIMEOUT(([&] {
                                 std::lock_guard<std::mutex> lock(mutex);
                                 judged = judgedPlis(pliTimes);
                                 return judged.size() >= 2;
                             }()),
                             20000);
    // Stopped once the last judged request has had its answer, however long a loaded machine took.
    QTRY_VERIFY_WITH_TIMEOUT(([&] {
                                 std::lock_guard<std::mutex> lock(mutex);
                                 return !idrTimes.isEmpty() && idrTimes.last() >= judged.last();
                             }()),
                             20000);
    sender.stopSender();
    relay.stop();
    const QnRtpStats rxStats = receiver.videoStats();
    receiver.stopServer();

    restoreLog();
    std::lock_guard<std::mutex> lock(mutex);
    std::lock_guard<std::mutex> requestLock(requests.lock);
    QVERIFY(pictures.load() > 0);
    QVERIFY(rxStats.pliSent >= uint64_t(pliTimes.size()));
    QStringList delays;
    for (qint64 pli : judged) {
        qint64 idr = -1;
        for (qint64 t : idrTimes) {
            if (t >= pli) {
                idr = t;
                break;
            }
        }
        // Counted from when the sender took the request in hand (when it passed the relay, should
        // the log not say), in pictures, not milliseconds: at most the pictures already being
        // encoded then go out before the key picture.
        qint64 from = pli;
        for (qint64 t : requests.handled) {
            if (t >= pli) {
                if (idr < 0 || t <= idr)
                    from = t;
                break;
            }
        }
        const auto between =
            std::count_if(frameEnds.begin(), frameEnds.end(), [&](qint64 t) { return t >= from && t < idr; });
        delays << QStringLiteral("%1 ms (taken in hand after %2 ms)/%3 pictures")
                      .arg(idr - pli)
                      .arg(from - pli)
                      .arg(between);
        QVERIFY2(
            idr >= 0 && between <= 2,
            qPrintable(QStringLiteral("PLI at %1 ms, taken in hand after %2 ms, next IDR after %3 ms and "
                                      "%4 pictures")
                           .arg(pli)
                           .arg(from - pli)
                           .arg(idr - pli)
                           .arg(between)));
    }
    qInfo("PLI to IDR: %s", qPrintable(delays.join(' ')));
}

namespace {

// The PulseAudio loopback of the default output, whose first packets are held back and then handed
// on in one go, as a sound server that stalls at the start of a stream and catches up does.
class BurstStartLoopback : public qn::platform::LoopbackSource
{
public:
    explicit BurstStartLoopback(size_t heldPackets)
        : m_inner(qn::platform::createLoopbackSource()), m_held(heldPackets)
    {}
    void setPacketCallback(PacketCallback cb) override
    {
        m_packet = std::move(cb);
        m_inner->setPacketCallback([this](const int16_t *data, size_t frames, Format format, bool newest) {
            return onPacket(data, frames, format, newest);
        });
    }
    void setEventCallback(EventCallback cb) override { m_inner->setEventCallback(std::move(cb)); }
    int start(std::chrono::milliseconds timeout) override { return m_inner->start(timeout); }
    void stop() override { m_inner->stop(); }
    Format format() const override { return m_inner->format(); }

private:
    // The source's thread.
    bool onPacket(const int16_t *data, size_t frames, Format format, bool newest)
    {
        if (m_packets >= m_held)
            return m_packet(data, frames, format, newest);
        if (data)
            m_samples.insert(m_samples.end(), data, data + frames * size_t(format.channels));
        else
            m_samples.insert(m_samples.end(), frames * size_t(format.channels), 0); // a hole
        if (++m_packets == m_held) // the burst fits the empty queue
            m_packet(m_samples.data(), m_samples.size() / size_t(format.channels), format, newest);
        return true;
    }

    std::unique_ptr<qn::platform::LoopbackSource> m_inner;
    const size_t m_held;
    PacketCallback m_packet;
    size_t m_packets = 0;
    std::vector<int16_t> m_samples;
};

} // namespace

void TestQnLynSender::audioTimestampsOnlyAdvance_data()
{
    QTest::addColumn<int>("heldPackets");
    QTest::newRow("live loopback") << 0;
    QTest::newRow("first 200 ms of sound in one burst") << 20;
}

void TestQnLynSender::audioTimestampsOnlyAdvance()
{
    // The sound's RTP as the receiver gets it, from the stream's first packet: the media clock
    // advances by the samples carried (Opus packets hold multiples of 2.5 ms, 120 samples) and never
    // steps back, however the sound card delivers its first frames.
    QFETCH(int, heldPackets);
    if (qEnvironmentVariableIsEmpty("PULSE_SERVER"))
        QN_SKIP_MISSING("no PulseAudio server for the sound card");
    const int remote = MediaTestUtil::freePortBlock();
    const int local = MediaTestUtil::freePortBlock();
    QUdpSocket socket;
    QVERIFY(socket.bind(QHostAddress::LocalHost, quint16(remote + 2)));
    std::vector<qnrtp::RtpHeader> packets;
    std::vector<QByteArray> datagrams;
    auto drain = [&] {
        while (socket.hasPendingDatagrams()) {
            datagrams.push_back(socket.receiveDatagram().data());
            const auto *p = reinterpret_cast<const uint8_t *>(datagrams.back().constData());
            qnrtp::RtpHeader header;
            if (qnrtp::parseRtp(p, datagrams.back().size(), header) == qnrtp::ParseStatus::Used)
                packets.push_back(header);
        }
        return packets.size();
    };

    std::unique_ptr<qn::platform::LoopbackSource> source;
    if (heldPackets > 0)
        source = std::make_unique<BurstStartLoopback>(size_t(heldPackets));
    auto audio = std::make_unique<QnAudioCaptrue>(
        std::make_unique<AudioCapture>(std::make_unique<webrtc::RtcSoundCardCapture>(std::move(source))));
    QnLynSender sender(nullptr, std::move(audio));
    QVERIFY(sender.startSender(0, 320, 240, 30, QStringLiteral("127.0.0.1"), remote, local));
    QTRY_VERIFY_WITH_TIMEOUT(drain() >= 150, 20000);
    sender.stopSender();
    QTest::qWait(100);
    drain();

    QVERIFY(packets.front().marker); // the stream's first packet
    QStringList steps;
    for (size_t i = 1; i < packets.size(); ++i) {
        QCOMPARE(uint16_t(packets[i].seq - packets[i - 1].seq), uint16_t(1));
        const int32_t step = int32_t(packets[i].timestamp - packets[i - 1].timestamp);
        if (step != 480)
            steps << QStringLiteral("packet %1: %2%3")
                         .arg(i)
                         .arg(step)
                         .arg(packets[i].marker ? " (marker)" : "");
        QVERIFY2(step > 0 && step % 120 == 0, qPrintable(steps.join(", ")));
    }
}

namespace {

// A sender whose sound encoder fails whenever `fails` says so.
class FailingEncodeSender : public QnLynSender
{
public:
    using QnLynSender::QnLynSender;
    std::function<bool()> fails; // timer thread

protected:
    int encodeSound(const int16_t *pcm, uint8_t *out) override
    {
        return fails && fails() ? -1 : QnLynSender::encodeSound(pcm, out);
    }
};

} // namespace

void TestQnLynSender::unsentBlockPassesItsGapOn()
{
    // A block that cannot be encoded is sound lost too: it and what the capture said was lost
    // before it go with the next block sent, so the media clock moves by both at that packet,
    // which carries the marker bit, and the sound after it stays where it was captured.
    sound_chain::Front front; // its timer is driven by hand below
    QnAudioCaptrue *audio = front.front.get();
    FailingEncodeSender sender(nullptr, std::move(front.front));
    bool failed = false;
    sender.fails = [&] {
        if (failed || audio->blockStamp().gap.samples == 0)
            return false;
        failed = true; // the block that says the server's hole
        return true;
    };
    const int remote = MediaTestUtil::freePortBlock();
    const int local = MediaTestUtil::freePortBlock();
    QUdpSocket socket;
    QVERIFY(socket.bind(QHostAddress::LocalHost, quint16(remote + 2)));
    QVERIFY(sender.startSender(0, 320, 240, 5, QStringLiteral("127.0.0.1"), remote, local));
    // The sound card's pace: a packet every 10 ms, each followed by a timer pass.
    const auto t0 = std::chrono::steady_clock::now();
    for (int k = 0; k < 60; ++k) {
        std::this_thread::sleep_until(t0 + std::chrono::milliseconds(10 * (k + 1)));
        if (k == 30) {
            front.fake->push(nullptr, 480); // the server loses 10 ms
            front.next += 480;
        } else {
            front.push();
        }
        audio->capture().tick(audio->capture().taskId());
        audio->tick(audio->taskId());
    }
    sender.stopSender();
    QVERIFY(failed);

    QStringList steps;
    std::optional<qnrtp::RtpHeader> previous;
    while (socket.hasPendingDatagrams()) {
        const QByteArray d = socket.receiveDatagram().data();
        qnrtp::RtpHeader h;
        QCOMPARE(qnrtp::parseRtp(reinterpret_cast<const uint8_t *>(d.constData()), d.size(), h),
                 qnrtp::ParseStatus::Used);
        if (previous) {
            const int32_t step = int32_t(h.timestamp - previous->timestamp);
            if (step != 480 || h.marker)
                steps << QString("%1%2").arg(step).arg(h.marker ? " (marker)" : "");
        }
        previous = h;
    }
    QVERIFY(previous);
    // The lost 10 ms and the unsent block's 10 ms, after the block before them.
    QCOMPARE(steps, QStringList{"1440 (marker)"});
}

void TestQnLynSender::suspendedSinkMovesTheClockOnResume_data()
{
    QTest::addColumn<int>("pauseMs");
    QTest::newRow("0.15 s") << 150;
    QTest::newRow("0.5 s") << 500;
    QTest::newRow("2 s") << 2000;
}

void TestQnLynSender::suspendedSinkMovesTheClockOnResume()
{
    // The output device pauses under the running sender (its sink suspended and resumed, as when a
    // headset is plugged in or the device switched): the sound after it was captured the pause's
    // length later, and the media clock moves by as much at the first packet captured after the
    // resume, not at one before it and not seconds later.
    QFETCH(int, pauseMs);
    PrivatePulse pulse; // a sound server of its own: suspending its sink disturbs no other test
    QVERIFY(pulse.start());
    qn::platform::LoopbackSource::Options options;
    options.server = pulse.server();
    auto audio = std::make_unique<QnAudioCaptrue>(std::make_unique<AudioCapture>(
        std::make_unique<webrtc::RtcSoundCardCapture>(qn::platform::createLoopbackSource(options))));
    QnLynSender sender(nullptr, std::move(audio));
    struct Step
    {
        uint64_t captureMs;
        bool moved;
        int64_t leadUs;
    };
    std::mutex lock;
    std::vector<Step> steps; // lock
    uint64_t moves = 0;      // timer thread
    sender.setSoundProbe([&](uint64_t captureMs, const QnRtpStats &stats) {
        std::lock_guard<std::mutex> g(lock);
        steps.push_back({captureMs, stats.clockMoves != moves, stats.soundLeadUs});
        moves = stats.clockMoves;
    });
    const int remote = MediaTestUtil::freePortBlock();
    const int local = MediaTestUtil::freePortBlock();
    QVERIFY(sender.startSender(0, 320, 240, 5, QStringLiteral("127.0.0.1"), remote, local));
    auto sent = [&] {
        std::lock_guard<std::mutex> g(lock);
        return steps.size();
    };
    QTRY_VERIFY_WITH_TIMEOUT(sent() > 100, 10000);
    QCOMPARE(pulse.pactl({"suspend-sink", "cast_sink", "1"}), 0);
    const uint64_t suspended = qnrtp::steadyMs();
    QTest::qSleep(pauseMs);
    const uint64_t resuming = qnrtp::steadyMs();
    QCOMPARE(pulse.pactl({"suspend-sink", "cast_sink", "0"}), 0);
    const size_t before = sent();
    QTRY_VERIFY_WITH_TIMEOUT(sent() > before + 150, 10000);
    sender.stopSender();
    sender.setSoundProbe({});

    // The packets captured around the pause and where the clock moved (the first move is the
    // stream's start).
    std::lock_guard<std::mutex> g(lock);
    QStringList around;
    std::vector<size_t> moved;
    size_t firstAfter = steps.size();
    for (size_t i = 1; i < steps.size(); ++i) {
        if (steps[i].moved)
            moved.push_back(i);
        if (firstAfter == steps.size() && steps[i].captureMs > suspended)
            firstAfter = i;
        if (steps[i].captureMs + 300 > suspended && steps[i].captureMs < resuming + 300)
            around << QString("%1%2")
                          .arg(int64_t(steps[i].captureMs - suspended))
                          .arg(steps[i].moved ? "*" : "");
    }
    const QString report =
        QString("suspended at 0 ms, resumed at %1 ms; packets captured from 300 ms before to "
                "300 ms after (capture ms, * the clock moved): %2")
            .arg(resuming - suspended)
            .arg(around.join(' '));
    QVERIFY2(firstAfter < steps.size(), qPrintable(report));
    QVERIFY2(moved.size() == 1 && moved.front() == firstAfter, qPrintable(report));
    // Captured after the resume, and mapped within a packet of its stamp once the clock moved.
    QVERIFY2(steps[firstAfter].captureMs + 10 >= resuming, qPrintable(report));
    QVERIFY2(std::abs(steps[firstAfter].leadUs) <= 10000, qPrintable(report));
    qInfo("the clock moved at the first packet captured after the resume, captured %d ms after the suspend",
          int(steps[firstAfter].captureMs - suspended));
}

QTEST_MAIN(TestQnLynSender)
#include "tst_qnlynsender.moc"
