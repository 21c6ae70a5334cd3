// Interoperation with ffmpeg as the real peer on loopback: our senders to ffmpeg reading an SDP,
// and ffmpeg's RTP senders to our receivers and decoders.
#include "tests/QnScreenShare/streams/MediaTestSupport.h"

#include "QnScreenShare/h264/KRH264Decoder.h"
#include "QnScreenShare/h264/OpusCodec.h"
#include "QnScreenShare/streams/KRH264Stream.h"
#include "QnScreenShare/streams/KROpusStream.h"
#include "platform/rtp/RtpPacket.h"

#include <QElapsedTimer>
#include <QtTest>

#include <cmath>
#include <csignal>

using namespace mediatest;

namespace {

// What ffmpeg sends to our receivers. Sanitizer builds decode several times slower: a smaller
// picture keeps the decoding sink in real time, so that a starved machine is not read as loss.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr int kSentWidth = 640, kSentHeight = 360;
#else
// The sanitizer branch sends a quarter of the pixels. ffmpegToOurReceivers checks every decoded
// picture against these two constants.
constexpr int kSentWidth = 1280, kSentHeight = 720;
#endif

// True once some process has bound \a port (our own bind attempt fails).
bool portTaken(int port)
{
    // The probe binds its own UDP socket on all addresses and closes it at once, so it never keeps
    // the port. A failed bind is read as "someone else holds it", which is how the test sees that
    // ffmpeg has opened its RTP ports.
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_ANY);
    a.sin_port = htons(uint16_t(port));
    const bool taken = ::bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0;
    ::close(fd);
    return taken;
}

// Tallies one framemd5 output: how many packet lines it has, the distinct packet sizes, and the
// sum of the packet durations in the stream's time base.
struct Md5Lines
{
    int count = 0;
    QSet<qint64> sizes;
    qint64 totalDuration = 0;
};

// Lines starting with '#' are the header, and lines with fewer than six fields are skipped. In
// framemd5 the fields are stream index, dts, pts, duration, size and hash, so fields 3 and 4 are
// taken. A file that cannot be opened yields count 0, which fails the callers' count checks.
// Example: 300 audio lines of duration 480 give totalDuration 144000.
Md5Lines readFrameMd5(const QString &path)
{
    Md5Lines result;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return result;
    for (const QByteArray &line : file.readAll().split('\n')) {
        if (line.isEmpty() || line.startsWith('#'))
            continue;
        const QList<QByteArray> fields = line.split(',');
        if (fields.size() < 6)
            continue;
        ++result.count;
        result.totalDuration += fields[3].trimmed().toLongLong();
        result.sizes.insert(fields[4].trimmed().toLongLong());
    }
    return result;
}

// Decodes received units on the receive thread and counts what comes out.
class DecodingSink : public QnRtpFrameCb, public RenderCallback
{
public:
    // Init(this) makes the sink the decoder's render callback, so decoded pictures come back
    // through the five-argument onFrame.
    DecodingSink() { decoder.Init(this); }
    int onFrame(const uint8_t *data, int length, int64_t, uint32_t) override
    {
        std::lock_guard<std::mutex> locker(lock);
        ++units;
        // Any nonzero result from DecodeFrame counts as an error. The unit is counted either way.
        if (decoder.DecodeFrame(data, length, 0, 0) != 0)
            ++errors;
        return 0;
    }
    int pictureCount()
    {
        std::lock_guard<std::mutex> locker(lock);
        return pictures;
    }
    int onStart() override { return 0; }
    int onStop() override { return 0; }
    // This picture callback takes no lock. The test reads pictures through pictureCount, and reads
    // units, errors and sizes only after both streams are stopped.
    int onFrame(const uint8_t *, const uint8_t *, const uint8_t *, int width, int height) override
    {
        ++pictures;
        sizes.insert(qMakePair(width, height));
        return 0;
    }
    std::mutex lock; // std::mutex: visible to ThreadSanitizer
    KRH264Decoder decoder;
    int units = 0, errors = 0, pictures = 0;
    QSet<QPair<int, int>> sizes;
};

class OpusSink : public QnRtpFrameCb
{
public:
    // The sink only decodes, so no encoder is created.
    OpusSink() { codec.createDecoder(); }
    int onFrame(const uint8_t *data, int length, int64_t, uint32_t) override
    {
        std::lock_guard<std::mutex> locker(lock);
        // Holds interleaved stereo, two values per sample. Being static and thread_local, it stays
        // off the stack and is not shared between receive threads.
        static thread_local int16_t pcm[OpusCodec::kMaxPacketSamples * 2];
        // n is the number of samples per channel. A result of zero or less counts as an error, and
        // the packet still counts.
        const int n = codec.decode(data, length, pcm, OpusCodec::kMaxPacketSamples);
        ++packets;
        if (n <= 0) {
            ++errors;
            return 0;
        }
        samples += n;
        // Collects each distinct per-packet sample count; the test expects exactly one value.
        packetSamples.insert(n);
        // Sums the squares of both channels. A positive total shows the decoded audio is not all
        // silence.
        for (int i = 0; i < n * 2; ++i)
            energy += double(pcm[i]) * pcm[i];
        return 0;
    }
    qint64 sampleCount()
    {
        std::lock_guard<std::mutex> locker(lock);
        return samples;
    }
    std::mutex lock; // std::mutex: visible to ThreadSanitizer
    OpusCodec codec;
    int packets = 0, errors = 0;
    qint64 samples = 0;
    double energy = 0;
    QSet<int> packetSamples;
};

} // namespace

class TstRtpFfmpeg : public QObject
{
    Q_OBJECT

private slots:
    void ourSendersToFfmpeg();
    void ffmpegToOurReceivers_data();
    void ffmpegToOurReceivers();
};

void TstRtpFfmpeg::ourSendersToFfmpeg()
{
    // Three seconds at 30 fps give 90 pictures.
    const int width = 1280, height = 720, fps = 30, seconds = 3;
    const int frames = fps * seconds;
    // Three seconds of 10 ms packets give 300 audio packets.
    const int packets = seconds * 100; // 10 ms Opus packets
    // Takes four consecutive ports: video RTP and RTCP at base and base+1, audio RTP and RTCP at
    // base+2 and base+3.
    const int base = freePortBlock(4);
    QVERIFY(base > 0);
    QTemporaryDir dir;
    QFile sdp(dir.filePath("peer.sdp"));
    // ffmpeg learns both streams, and the ports they arrive on, only from this SDP.
    QVERIFY(MediaTestUtil::writeMirroringSdp(sdp.fileName(), QStringLiteral("127.0.0.1"), base));
    QProcess ffmpeg;
    ffmpeg.setWorkingDirectory(dir.path());
    // ffmpeg writes one framemd5 file per stream, a line per packet with its duration and size.
    // passthrough keeps ffmpeg from duplicating or dropping frames to a fixed rate, so the line
    // count equals what was sent.
    ffmpeg.start("ffmpeg", {"-nostdin",
                            "-hide_banner",
                            "-protocol_whitelist",
                            "file,udp,rtp",
                            "-reorder_queue_size",
                            "64",
                            "-buffer_size",
                            "4194304",
                            "-threads",
                            "1",
                            "-i",
                            "peer.sdp",
                            "-map",
                            "0:v",
                            "-fps_mode",
                            "passthrough",
                            "-f",
                            "framemd5",
                            "video.md5",
                            "-map",
                            "0:a",
                            "-f",
                            "framemd5",
                            "audio.md5"});
    QVERIFY(ffmpeg.waitForStarted());
    // Sending starts only once ffmpeg has bound both RTP ports. Packets sent earlier would be
    // lost, and the frame counts would fall short.
    QTRY_VERIFY_WITH_TIMEOUT(portTaken(base) && portTaken(base + 2), 15000);

    KRH264Stream video;
    KROpusStream audio;
    // Send-only: no callback and local ports 0. Packets go to ffmpeg's RTP port, with the next
    // port for RTCP.
    QCOMPARE(video.Start(nullptr, 2000, 127, 0, 0, "127.0.0.1", base, base + 1, 1), 0);
    QCOMPARE(audio.Start(nullptr, 2001, 120, 0, 0, "127.0.0.1", base + 2, base + 3, 1), 0);
    H264Encoder &encoder = H264Encoder::instance();
    QVERIFY(encoder.init(width, height, 10000000, fps, 60));
    OpusCodec opus;
    QVERIFY(opus.createEncoder());
    QByteArray unit(H264Encoder::kOutputBufferSize, '\0');
    int16_t pcm[OpusCodec::kFrameSamples * 2];
    uint8_t packet[OpusCodec::kMaxPacketBytes];
    // Real-time pacing: an audio packet every 10 ms, a picture every 33.3 ms. Each sound packet is
    // stamped with the instant it is due, as a capture stamps it: a sender held up by a busy
    // machine sends late, but what it sends was captured on time.
    QElapsedTimer clock;
    clock.start();
    const uint64_t startMs = qnrtp::steadyMs();
    int sentFrames = 0;
    // Audio drives the loop, one packet per 10 ms tick; a picture is interleaved whenever its time
    // has come.
    for (int p = 0; p < packets; ++p) {
        while (clock.elapsed() < p * 10)
            QThread::msleep(1);
        for (int i = 0; i < OpusCodec::kFrameSamples; ++i)
            pcm[2 * i] = pcm[2 * i + 1] = int16_t(6000 * std::sin(2 * M_PI * 440 * (p * 480 + i) / 48000.0));
        const int bytes = opus.encode(pcm, packet);
        QVERIFY(bytes > 0);
        QCOMPARE(audio.sendFrame(packet, bytes, startMs + uint64_t(p) * 10), 0);
        // Picture k is due at k * 1000 / 30 ms, using integer division. Picture 1 is due at 33 ms
        // and goes out at p = 4 (40 ms). Picture 89 is due at 2966 ms and goes out at p = 297. So
        // all 90 leave before the loop ends.
        if (sentFrames < frames && p * 10 >= sentFrames * 1000 / fps) {
            const QByteArray picture = movingPicture(width, height, sentFrames);
            const int n = encoder.encode(reinterpret_cast<const uint8_t *>(picture.constData()), width,
                                         height, reinterpret_cast<uint8_t *>(unit.data()));
            QVERIFY(n > 0);
            QCOMPARE(video.sendFrame(reinterpret_cast<const uint8_t *>(unit.constData()), n), 0);
            ++sentFrames;
        }
    }
    // The encoder is the process-wide instance from instance() and is closed once all pictures are
    // encoded.
    encoder.close();
    QCOMPARE(sentFrames, frames);
    // Gives the last packets time to reach ffmpeg before it is told to stop.
    QThread::msleep(500);
    ::kill(pid_t(ffmpeg.processId()), SIGINT);
    QVERIFY(ffmpeg.waitForFinished(20000));
    // ffmpeg's stderr is kept so that every failure message below can show it.
    const QString log = QString::fromUtf8(ffmpeg.readAllStandardError());
    video.Stop();
    audio.Stop();

    const Md5Lines v = readFrameMd5(dir.filePath("video.md5"));
    const Md5Lines a = readFrameMd5(dir.filePath("audio.md5"));
    QVERIFY2(v.count == frames, qPrintable(QString("%1 video frames\n%2").arg(v.count).arg(log)));
    // Every video frame must decode to 1280 x 720 in 4:2:0, which is 1280 * 720 * 3 / 2 = 1382400
    // bytes.
    QCOMPARE(v.sizes, QSet<qint64>{qint64(width) * height * 3 / 2});
    QVERIFY2(a.count == packets, qPrintable(QString("%1 audio frames\n%2").arg(a.count).arg(log)));
    // 300 packets of 480 samples give 144000.
    QCOMPARE(a.totalDuration, qint64(packets) * 480);
    // Even with the right counts, any ffmpeg message about concealment, corruption or missing data
    // fails the test.
    for (const char *bad :
         {"concealing", "error while decoding", "corrupt", "missed", "Invalid", "non-existing"})
        QVERIFY2(!log.contains(bad, Qt::CaseInsensitive), qPrintable(log));
}

void TstRtpFfmpeg::ffmpegToOurReceivers_data()
{
    // Both Opus frame sizes ffmpeg can be asked for, so that our receiver is checked with either
    // packet duration.
    QTest::addColumn<int>("opusFrameMs");
    QTest::newRow("Opus 10 ms") << 10;
    QTest::newRow("Opus 20 ms") << 20;
}

void TstRtpFfmpeg::ffmpegToOurReceivers()
{
    QFETCH(int, opusFrameMs);
    const int base = freePortBlock(4);
    QVERIFY(base > 0);
    DecodingSink videoSink;
    OpusSink audioSink;
    KRH264Stream video;
    KROpusStream audio;
    // Receive-only: our streams listen on the four ports, and the sinks get every reassembled
    // unit.
    QCOMPARE(video.Start(&videoSink, 1000, 127, base, base + 1, "127.0.0.1", 9, 9, 1), 0);
    QCOMPARE(audio.Start(&audioSink, 1001, 120, base + 2, base + 3, "127.0.0.1", 9, 9, 1), 0);

    QProcess ffmpeg;
    // ffmpeg generates 3 s of test video and a 440 Hz sine in real time (-re). It encodes baseline
    // H.264 with a keyframe every 30 frames, and stereo Opus at the row's frame duration. Each
    // goes out as RTP to our ports, with payload types 127 and 120 as our streams were started
    // with.
    ffmpeg.start("ffmpeg", {"-nostdin",
                            "-hide_banner",
                            "-loglevel",
                            "warning",
                            "-re",
                            "-t",
                            "3",
                            "-f",
                            "lavfi",
                            "-i",
                            QStringLiteral("testsrc2=size=%1x%2:rate=30").arg(kSentWidth).arg(kSentHeight),
                            "-re",
                            "-t",
                            "3",
                            "-f",
                            "lavfi",
                            "-i",
                            "sine=frequency=440:sample_rate=48000",
                            "-map",
                            "0:v",
                            "-c:v",
                            "libx264",
                            "-preset",
                            "ultrafast",
                            "-tune",
                            "zerolatency",
                            "-profile:v",
                            "baseline",
                            "-pix_fmt",
                            "yuv420p",
                            "-g",
                            "30",
                            "-payload_type",
                            "127",
                            "-f",
                            "rtp",
                            QString("rtp://127.0.0.1:%1?rtcpport=%2").arg(base).arg(base + 1),
                            "-map",
                            "1:a",
                            "-c:a",
                            "libopus",
                            "-ac",
                            "2",
                            "-b:a",
                            "64k",
                            "-frame_duration",
                            QString::number(opusFrameMs),
                            "-payload_type",
                            "120",
                            "-f",
                            "rtp",
                            QString("rtp://127.0.0.1:%1?rtcpport=%2").arg(base + 2).arg(base + 3)});
    // ffmpeg stops by itself after -t 3. A nonzero exit shows its stderr.
    QVERIFY(ffmpeg.waitForFinished(30000));
    QVERIFY2(ffmpeg.exitCode() == 0, ffmpeg.readAllStandardError().constData());

    // ffmpeg's -t 3 at 30 fps: 90 pictures, every one reassembled and decoded at its size.
    QTRY_COMPARE_WITH_TIMEOUT(videoSink.pictureCount(), 90, 30000);
    // 3 * 48000 - 960 = 143040 samples. Audio one 20 ms packet (960 samples) short of the full
    // three seconds still passes.
    QTRY_VERIFY_WITH_TIMEOUT(audioSink.sampleCount() >= 3 * 48000 - 960, 30000);
    const QnRtpStats stats = video.receiverStats();
    // Nothing dropped or lost on loopback. The counts are read before the stream is stopped.
    QCOMPARE(stats.framesDropped, 0u);
    QCOMPARE(stats.packetsLost, 0u);
    // Stopping both streams first makes reading the sinks' unguarded fields below race-free.
    video.Stop();
    audio.Stop();
    // One access unit per picture: 90.
    QCOMPARE(videoSink.units, 90);
    QCOMPARE(videoSink.errors, 0);
    QCOMPARE(videoSink.decoder.corruptPictures(), 0u);
    QCOMPARE(videoSink.sizes, (QSet<QPair<int, int>>{qMakePair(kSentWidth, kSentHeight)}));
    QCOMPARE(audioSink.errors, 0);
    // Each packet decodes to frame duration * 48 samples: 480 for 10 ms, 960 for 20 ms.
    QCOMPARE(audioSink.packetSamples, QSet<int>{opusFrameMs * 48});
    QVERIFY(audioSink.energy > 0);
}

QTEST_GUILESS_MAIN(TstRtpFfmpeg)
#include "tst_rtpffmpeg.moc"
