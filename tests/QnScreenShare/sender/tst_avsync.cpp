#include "QnScreenShare/h264/KRH264Decoder.h"
#include "QnScreenShare/h264/OpusCodec.h"
#include "QnScreenShare/sender/QnLynSender.h"
#include "platform/rtp/Rtcp.h"
#include "platform/rtp/RtpH264.h"
#include "platform/rtp/RtpPacket.h"
#include "tests/fixtures/media/MediaTestUtil.h"
#include "tests/fixtures/pulse/PrivatePulse.h"
#include "tests/fixtures/support/QnTestSkip.h"
#include "tests/fixtures/xvfb/XvfbServer.h"

#include <QNetworkDatagram>
#include <QProcess>
#include <QTemporaryDir>
#include <QUdpSocket>
#include <QtTest>

#include <pulse/simple.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <iterator>
#include <map>
#include <thread>

// Lip sync as a receiver sees it: a flash drawn on the screen (dark to white, then back) and a
// tone burst played into the sound card at the same instant must come out of the sender with RTP
// timestamps that the sender reports map to NTP times close together. The screen is looked at
// once a frame period, so the draw lies between the last picture before the flash and the first
// one showing it: the burst must map into that span (give or take the tolerance), wherever in it
// the draw fell and however late a busy machine made the next look. The burst is known by its
// pitch and where it starts, so other sound in the sink (another program's tone, however loud) is
// not taken for it. Three flashes are judged; one whose burst the sender marked as a discontinuity
// (the sound server handed sound over late and the sender moved its media clock: RTP marker bit)
// says nothing about the mapping and is left out. Needs the PulseAudio null
// sink the test script starts (the sender records its monitor); the screen is a private Xvfb.
namespace {

using Clock = std::chrono::steady_clock;

/// Plays silence into the null sink from its own thread, in 5 ms writes with a 20 ms buffer, and
/// switches to a 1 kHz burst on request. The burst is heard when the samples buffered before it
/// have played: burst() returns that instant.
class BurstPlayer
{
public:
    ~BurstPlayer()
    {
        m_running = false;
        if (m_thread.joinable())
            m_thread.join();
        if (m_stream)
            pa_simple_free(m_stream);
    }

    bool open()
    {
        pa_sample_spec format{PA_SAMPLE_S16LE, 48000, 2};
        pa_buffer_attr attr;
        attr.maxlength = uint32_t(-1);
        attr.tlength = uint32_t(pa_usec_to_bytes(20000, &format));
        attr.prebuf = uint32_t(-1);
        attr.minreq = uint32_t(pa_usec_to_bytes(5000, &format));
        attr.fragsize = uint32_t(-1);
        int error = 0;
        m_stream = pa_simple_new(nullptr, "qn-test", PA_STREAM_PLAYBACK, "cast_sink", "burst", &format,
                                 nullptr, &attr, &error);
        if (!m_stream)
            return false;
        m_running = true;
        m_thread = std::thread([this] { run(); });
        return true;
    }

    /// Starts the burst; returns the steady-clock instant its first sample plays.
    Clock::time_point burst()
    {
        m_soundsAt = 0;
        m_burstWanted = true;
        while (m_soundsAt.load() == 0)
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        return Clock::time_point(Clock::duration(m_soundsAt.load()));
    }

private:
    void run()
    {
        constexpr int kChunk = 240; // 5 ms
        std::vector<int16_t> pcm(kChunk * 2);
        int burstLeft = 0;
        double phase = 0;
        while (m_running) {
            if (m_burstWanted.exchange(false)) {
                int error = 0;
                const pa_usec_t latency = pa_simple_get_latency(m_stream, &error);
                m_soundsAt = (Clock::now() + std::chrono::microseconds(latency)).time_since_epoch().count();
                burstLeft = 48000 / 5; // 200 ms
            }
            for (int i = 0; i < kChunk; ++i) {
                int16_t v = 0;
                if (burstLeft > 0) {
                    v = int16_t(16000 * std::sin(phase));
                    phase += 2 * M_PI * 1000 / 48000;
                    --burstLeft;
                }
                pcm[size_t(i) * 2] = pcm[size_t(i) * 2 + 1] = v;
            }
            int error = 0;
            if (pa_simple_write(m_stream, pcm.data(), pcm.size() * 2, &error) < 0)
                return;
        }
    }

    pa_simple *m_stream = nullptr;
    std::thread m_thread;
    std::atomic<bool> m_running{false};
    std::atomic<bool> m_burstWanted{false};
    std::atomic<Clock::rep> m_soundsAt{0};
};

struct Packet
{
    qnrtp::RtpHeader header;
    QByteArray bytes; // owns what header.payload points into
};

/// Collects the datagrams of one port.
struct Port
{
    QUdpSocket socket;
    std::vector<Packet> rtp;
    std::vector<qnrtp::RtcpInfo> reports;

    void drain()
    {
        while (socket.hasPendingDatagrams()) {
            const QByteArray d = socket.receiveDatagram().data();
            const auto *p = reinterpret_cast<const uint8_t *>(d.constData());
            qnrtp::RtcpInfo info;
            if (qnrtp::looksLikeRtcp(p, d.size())) {
                if (qnrtp::parseRtcp(p, d.size(), info) == qnrtp::ParseStatus::Used && info.hasSenderReport)
                    reports.push_back(info);
                continue;
            }
            Packet packet;
            packet.bytes = d;
            const auto *own = reinterpret_cast<const uint8_t *>(packet.bytes.constData());
            if (qnrtp::parseRtp(own, packet.bytes.size(), packet.header) == qnrtp::ParseStatus::Used)
                rtp.push_back(std::move(packet));
        }
    }
};

/// NTP time (seconds) of an RTP timestamp, through the stream's last sender report.
double ntpSeconds(const qnrtp::RtcpInfo &report, uint32_t timestamp, int clock)
{
    const double reportTime = double(report.ntp >> 32) + double(report.ntp & 0xffffffffu) / 4294967296.0;
    return reportTime + double(int32_t(timestamp - report.rtpTimestamp)) / clock;
}

/// Hands every decoded picture's mean centre luma to the test, with the unit being decoded.
class LumaProbe : public RenderCallback
{
public:
    int onStart() override { return 0; }
    int onStop() override { return 0; }
    int onFrame(const uint8_t *y, const uint8_t *, const uint8_t *, int width, int height) override
    {
        long sum = 0, n = 0;
        for (int row = height / 4; row < height * 3 / 4; ++row)
            for (int col = width / 4; col < width * 3 / 4; ++col, ++n)
                sum += y[size_t(row) * size_t(width) + size_t(col)];
        pictures.emplace_back(timestamp, n ? double(sum) / n : 0.0);
        return 0;
    }
    uint32_t timestamp = 0;
    std::vector<std::pair<uint32_t, double>> pictures;
};

constexpr int kLevelWindow = 96; // two periods of 1 kHz at 48 kHz

/// The 1 kHz level of a mono 48 kHz track at every sample: level[i] is read over the two periods
/// that end at sample i, so a steady tone of another pitch hardly shows in it.
std::vector<double> kiloHertzLevel(const std::vector<int16_t> &track)
{
    double cosines[48], sines[48];
    for (int k = 0; k < 48; ++k) {
        cosines[k] = std::cos(2 * M_PI * k / 48);
        sines[k] = std::sin(2 * M_PI * k / 48);
    }
    std::vector<double> level(track.size(), 0.0);
    for (size_t i = kLevelWindow - 1; i < track.size(); ++i) {
        double re = 0, im = 0;
        for (size_t k = i + 1 - kLevelWindow; k <= i; ++k) {
            re += track[k] * cosines[k % 48];
            im -= track[k] * sines[k % 48];
        }
        level[i] = 2 * std::hypot(re, im) / kLevelWindow;
    }
    return level;
}

/// Where one of the test's bursts starts, at or after sample `from`: the first place where the
/// 1 kHz level reaches half the burst's and holds there for 20 ms. -1 when there is none.
long burstOnset(const std::vector<double> &level, size_t from)
{
    constexpr int kHold = 960;
    constexpr double kHalfBurst = 8000;
    for (size_t i = from + kLevelWindow; i + kHold <= level.size(); ++i) {
        if (level[i] < kHalfBurst)
            continue;
        if (std::all_of(level.begin() + long(i), level.begin() + long(i + kHold),
                        [](double l) { return l >= kHalfBurst; }))
            return long(i) - kLevelWindow / 2; // the window is half full when it reaches half the level
    }
    return -1;
}

} // namespace

class TestAvSync : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void flashAndBurstMapToTheSameTime_data();
    void flashAndBurstMapToTheSameTime();
};

void TestAvSync::flashAndBurstMapToTheSameTime_data()
{
    QTest::addColumn<bool>("foreignTone");
    QTest::newRow("quiet sound card") << false;
    // Another program's sound in the same sink, as loud as the receiver's desktop tone that the
    // program plays during desktop sync (ffmpeg's sine source: peak 4095 on both channels).
    QTest::newRow("a foreign 440 Hz tone plays along") << true;
}

void TestAvSync::flashAndBurstMapToTheSameTime()
{
    if (qEnvironmentVariableIsEmpty("PULSE_SERVER"))
        QN_SKIP_MISSING("no PulseAudio server for the sound card");
    XvfbServer server;
    QFETCH(bool, foreignTone);
    QVERIFY(server.start(QSize(640, 360)));
    XTestClient x;
    QVERIFY(x.open(server.display()));
    x.movePointer(639, 359);
    x.showPattern(0x000000, {});

    BurstPlayer player;
    QVERIFY(player.open());
    QProcess foreign;
    if (foreignTone) {
        if (!MediaTestUtil::haveFfmpeg())
            QN_SKIP_MISSING("ffmpeg");
        foreign.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        foreign.start(QStringLiteral("ffmpeg"),
                      {"-nostdin", "-loglevel", "error", "-re", "-f", "lavfi", "-i",
                       "sine=frequency=440:sample_rate=48000,pan=stereo|c0=c0|c1=c0", "-t", "60",
                       "-buffer_duration", "50", "-f", "pulse", "-device", "cast_sink", "foreign"});
        QVERIFY(foreign.waitForStarted());
    }
    const int remote = MediaTestUtil::freePortBlock();
    const int local = MediaTestUtil::freePortBlock();
    Port ports[4];
    for (int i = 0; i < 4; ++i)
        QVERIFY(ports[i].socket.bind(QHostAddress::LocalHost, quint16(remote + i)));
    auto drain = [&] {
        for (Port &p : ports)
            p.drain();
    };

    QTemporaryDir dir;
    auto *capture = new ScreenCapture(dir.filePath("QnConfig.ini"), nullptr);
    capture->setDisplayName(server.display());
    capture->setScreens({QRect(0, 0, 640, 360)}, 0, 1.0);
    QnLynSender sender(nullptr, nullptr, capture);
    QVERIFY(sender.startSender(0, 640, 360, 30, QStringLiteral("127.0.0.1"), remote, local));
    // Both streams running, the sound card's silence included, and the foreign tone heard.
    OpusCodec listener;
    QVERIFY(listener.createDecoder());
    size_t listened = 0;
    bool foreignHeard = !foreignTone;
    auto listen = [&] {
        int16_t pcm[OpusCodec::kMaxDecodeSamples * 2];
        for (; listened < ports[2].rtp.size() && !foreignHeard; ++listened) {
            const Packet &p = ports[2].rtp[listened];
            const int samples = listener.decode(p.header.payload, p.header.payloadSize, pcm);
            foreignHeard = samples > 0 && tonePower(pcm, size_t(samples), 2, 0, 48000, 440) > 1e-3;
        }
        return foreignHeard;
    };
    QTRY_VERIFY_WITH_TIMEOUT((drain(), ports[0].rtp.size() > 30 && ports[2].rtp.size() > 100 && listen()),
                             15000);

    // Each burst's first sample plays at `at`; the flash is drawn at that instant.
    constexpr int kFlashes = 3;
    for (int k = 0; k < kFlashes; ++k) {
        const Clock::time_point at = player.burst();
        std::this_thread::sleep_until(at);
        x.fillRect(QRect(0, 0, 640, 360), k % 2 ? 0x000000 : 0xffffff);
        for (int i = 0; i < 7; ++i) {
            QTest::qWait(100);
            drain();
        }
    }
    for (int i = 0; i < 13; ++i) {
        QTest::qWait(100);
        drain();
    }
    sender.stopSender();
    foreign.kill();
    foreign.waitForFinished(5000);
    QTest::qWait(100);
    drain();
    QVERIFY(!ports[1].reports.empty() && !ports[3].reports.empty());

    // Video: the mean centre luma of every decoded picture.
    LumaProbe probe;
    KRH264Decoder decoder;
    QCOMPARE(decoder.Init(&probe), 0);
    qnrtp::H264Depacketizer depacketizer([&](const uint8_t *data, int size, uint32_t timestamp, bool) {
        probe.timestamp = timestamp;
        decoder.DecodeFrame(data, size, timestamp, 0);
    });
    for (const Packet &p : ports[0].rtp)
        depacketizer.push(p.header.seq, p.header.timestamp, p.header.marker, p.header.payload,
                          p.header.payloadSize, 0);
    QVERIFY(probe.pictures.size() > 30);
    QVERIFY2(probe.pictures.front().second < 60, qPrintable(QString::number(probe.pictures.front().second)));
    // Video: per flash, the first decoded picture showing it and the one before.
    std::vector<size_t> shown;
    for (int k = 0; k < kFlashes; ++k) {
        const auto from = probe.pictures.begin() + long(shown.empty() ? 0 : shown.back() + 1);
        const auto it = std::find_if(from, probe.pictures.end(), [&](const std::pair<uint32_t, double> &p) {
            return k % 2 ? p.second < 128 : p.second > 128;
        });
        QVERIFY2(it != probe.pictures.end() && it != probe.pictures.begin(),
                 qPrintable(QString("flash %1 not seen").arg(k)));
        shown.push_back(size_t(it - probe.pictures.begin()));
    }

    // Sound: the packet in which the burst starts. The left channel is laid out by RTP timestamp.
    OpusCodec opus;
    QVERIFY(opus.createDecoder());
    std::vector<int16_t> track;
    std::vector<std::pair<const Packet *, int>> decoded; // packet, samples
    const uint32_t firstTimestamp = ports[2].rtp.empty() ? 0 : ports[2].rtp.front().header.timestamp;
    for (const Packet &p : ports[2].rtp) {
        int16_t pcm[OpusCodec::kMaxDecodeSamples * 2];
        const int samples = opus.decode(p.header.payload, p.header.payloadSize, pcm);
        const int32_t offset = int32_t(p.header.timestamp - firstTimestamp);
        if (samples <= 0 || offset < 0)
            continue;
        decoded.emplace_back(&p, samples);
        track.resize(std::max(track.size(), size_t(offset) + size_t(samples)), 0);
        for (int i = 0; i < samples; ++i)
            track[size_t(offset) + size_t(i)] = pcm[i * 2];
    }
    // The sender's discontinuities: sound packets with the marker bit, but for the first.
    std::vector<int32_t> discontinuities;
    for (const auto &d : decoded)
        if (d.first->header.marker && d.first != &ports[2].rtp.front())
            discontinuities.push_back(int32_t(d.first->header.timestamp - firstTimestamp));

    const qnrtp::RtcpInfo &videoReport = ports[1].reports.back();
    const qnrtp::RtcpInfo &soundReport = ports[3].reports.back();
    const std::vector<double> level = kiloHertzLevel(track);
    int judged = 0;
    long onset = -1;
    for (int k = 0; k < kFlashes; ++k) {
        // The bursts are 700 ms apart or more; the next is looked for from 450 ms after this one,
        // past its 200 ms even where the sender moved its clock in the middle of it.
        onset = burstOnset(level, onset < 0 ? 0 : size_t(onset) + 21600);
        QVERIFY2(onset >= 0, qPrintable(QString("burst %1 not heard").arg(k)));
        const uint32_t onsetTimestamp = firstTimestamp + uint32_t(onset);
        // The first packet that carries any of the burst (the sender may have left one out).
        const auto burstPacket = std::find_if(decoded.begin(), decoded.end(), [&](const auto &d) {
            return int32_t(onsetTimestamp - d.first->header.timestamp) < d.second;
        });
        QVERIFY(burstPacket != decoded.end());
        if (foreignTone && k == 0) {
            // The foreign tone was still in the sink when the burst began: the half second before
            // it is about as loud as the tone (RMS 2900; a packet the sender left out reads as
            // silence).
            constexpr long kBefore = 24000;
            QVERIFY(onset >= kBefore);
            double energy = 0;
            for (long i = onset - kBefore; i < onset; ++i)
                energy += double(track[size_t(i)]) * track[size_t(i)];
            const double rms = std::sqrt(energy / kBefore);
            QVERIFY2(rms > 1500, qPrintable(QString::number(rms)));
        }
        // A discontinuity from 100 ms before the burst to its first packet: the sound the sender
        // got late is left out or moved, and the burst's start with it.
        const bool disturbed = std::any_of(discontinuities.begin(), discontinuities.end(), [&](int32_t at) {
            return at >= onset - 4800 && at <= onset + burstPacket->second;
        });

        // The draw happened after the picture before the flash was looked at and no later than the
        // first one showing it; the burst began somewhere in the packet that first carries it.
        const double beforeAt = ntpSeconds(videoReport, probe.pictures[shown[size_t(k)] - 1].first, 90000);
        const double shownAt = ntpSeconds(videoReport, probe.pictures[shown[size_t(k)]].first, 90000);
        const double burstFrom = ntpSeconds(soundReport, burstPacket->first->header.timestamp, 48000);
        const double burstTo = burstFrom + double(burstPacket->second) / 48000;
        const double apartMs = std::max({0.0, burstFrom - shownAt, beforeAt - burstTo}) * 1000;
        qInfo("flash %d: picture before it 0.0 ms, showing it %.1f ms, burst packet %.1f to %.1f ms "
              "(NTP-mapped, from the picture before); apart %.1f ms%s",
              k, (shownAt - beforeAt) * 1000, (burstFrom - beforeAt) * 1000, (burstTo - beforeAt) * 1000,
              apartMs, disturbed ? "; the sender marked a discontinuity at the burst: not judged" : "");
        if (disturbed)
            continue;
        ++judged;
        QVERIFY2(apartMs <= 40, qPrintable(QString("flash %1: %2 ms").arg(k).arg(apartMs)));
    }
    QVERIFY2(judged > 0, "the sender marked a discontinuity at every burst");
}

QTEST_MAIN(TestAvSync)
#include "tst_avsync.moc"
