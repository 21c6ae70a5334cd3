/*
 * Checks the loopback source, the recording device and the PCM output against a sound server that
 * each test starts through PrivatePulse and reaches by its server string. toneBlock makes 1 kHz
 * sound that playTone writes to a PcmOutput. PacketLog and RecordingTransport record, under a
 * mutex or in atomics, what the source's and device's callbacks deliver on their own threads, and
 * carriesTone judges that sound. Callbacks and transports are attached before start or init, so
 * the first packet is already seen. threadCount, read before and after, shows whether a call left
 * a thread behind.
 */
#include "tests/fixtures/pulse/PrivatePulse.h"

#include "platform/pulse/AudioDevice.h"
#include "platform/pulse/LoopbackSource.h"
#include "platform/pulse/PcmOutput.h"

#include <QDir>
#include <QElapsedTimer>
#include <QtTest>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <mutex>
#include <vector>

using namespace qn::platform;

namespace {

// Counts the entries of /proc/self/task, one per thread of this process on Linux, so a failed
// start or a repeated startRecording can be shown to leave no thread behind.
int threadCount()
{
    return int(QDir("/proc/self/task").entryList(QDir::Dirs | QDir::NoDotAndDotDot).size());
}

// Fills frames of interleaved 16-bit PCM with the same sample on every channel, at 0.3 of full
// scale. phase is carried across calls so that consecutive blocks join without a step in the wave.
std::vector<uint8_t> toneBlock(int rate, int channels, size_t frames, size_t &phase, double freq = 1000.0)
{
    // Two bytes per sample: 480 frames of stereo take 1920 bytes, which is 10 ms at 48 kHz.
    std::vector<uint8_t> out(frames * size_t(channels) * 2);
    auto *s = reinterpret_cast<int16_t *>(out.data());
    for (size_t i = 0; i < frames; ++i, ++phase) {
        // phase / rate is the time in seconds, so at 48000 Hz one 1 kHz period spans 48 frames.
        const auto v = int16_t(std::lround(0.3 * 32767 * std::sin(2 * M_PI * freq * double(phase) / rate)));
        for (int c = 0; c < channels; ++c)
            s[i * size_t(channels) + size_t(c)] = v;
    }
    return out;
}

// Collects loopback packets on the source's thread.
struct PacketLog
{
    // Guards samples and format, which the source's thread writes and hasTone reads on the test
    // thread.
    std::mutex lock;
    std::vector<int16_t> samples; // the last second, interleaved
    LoopbackSource::Format format;
    std::atomic<int> packets{0};
    std::atomic<int> lost{0};
    std::atomic<int> restarted{0};

    void attach(LoopbackSource &src)
    {
        // Returning true accepts the packet; the newest flag is ignored here. A null pointer
        // stands for frames without sound, and zeros keep the kept second aligned in time.
        src.setPacketCallback([this](const int16_t *d, size_t frames, LoopbackSource::Format f, bool) {
            std::lock_guard<std::mutex> g(lock);
            format = f;
            if (d)
                samples.insert(samples.end(), d, d + frames * size_t(f.channels));
            else
                samples.insert(samples.end(), frames * size_t(f.channels), 0); // a hole
            // Keeps one second: at 48000 Hz stereo that is 96000 samples, and anything older is
            // erased from the front.
            const size_t keep = size_t(f.rate) * size_t(f.channels);
            if (samples.size() > keep)
                samples.erase(samples.begin(), samples.end() - std::ptrdiff_t(keep));
            ++packets;
            return true;
        });
        // Every event other than Lost is counted as a restart.
        src.setEventCallback([this](LoopbackSource::Event e) {
            if (e == LoopbackSource::Event::Lost)
                ++lost;
            else
                ++restarted;
        });
    }
    bool hasTone()
    {
        std::lock_guard<std::mutex> g(lock);
        // format.rate stays 0 until the first packet, and at least 10 ms (rate / 100 frames, e.g.
        // 480 frames, 960 samples in stereo) must be held before judging.
        if (format.rate == 0 || samples.size() < size_t(format.rate / 100 * format.channels))
            return false;
        const size_t frames = size_t(format.rate / 100);
        const int16_t *last = samples.data() + samples.size() - frames * size_t(format.channels);
        // Only the last 10 ms are judged, so hasTone turns false soon after the tone stops.
        return carriesTone(last, frames, format.channels, format.rate, 1000.0);
    }
};

// Records what an AudioDevice delivers.
struct RecordingTransport : AudioTransport
{
    // -1 means never set; the tests expect attachTransport to set rate and channels to 0 and
    // initRecording to set the real values.
    std::atomic<int> recRate{-1}, recChannels{-1}, playRate{-1}, playChannels{-1};
    std::atomic<int> blocks{0};
    std::atomic<bool> tone{false};
    std::atomic<size_t> lastBlockFrames{0};
    void setRecordingRate(int r) override { recRate = r; }
    void setRecordingChannels(int c) override { recChannels = c; }
    void setPlayoutRate(int r) override { playRate = r; }
    void setPlayoutChannels(int c) override { playChannels = c; }
    int deliverRecorded(const int16_t *d, size_t frames) override
    {
        lastBlockFrames = frames;
        // Each block is judged alone, so tone reflects the most recent block, using the rate and
        // channels the device reported.
        tone = carriesTone(d, frames, recChannels, recRate, 1000.0);
        ++blocks;
        return 0;
    }
    // Gives no playout sound; only the recording side is checked through this transport.
    int readPlayout(uint8_t *, size_t) override { return 0; }
};

} // namespace

class TestPulse : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void noServerFailsFastAndLeavesNoThread();
    void deviceEnumerationAndStates();
    void playoutReachesMonitorAndRecording();
    void outputStreamsOnlyWhileThereIsSound();
    void serverLossIsReportedAndRecovered();
    void refusedSoundIsOfferedAgain();

private:
    // Plays 1 kHz through `out` for `ms`, in 10 ms steps, while `until` is false.
    void playTone(PcmOutput &out, int ms, const std::function<bool()> &until = {});
    size_t m_phase = 0;
};

// Keeps the written sound up to 60 ms ahead of the time elapsed, in 10 ms blocks of 480 stereo
// frames. At the start it writes six blocks (written 0 to 60), then one more each time the clock
// passes a 10 ms step. qWait lets events run between checks, and until ends the loop early.
void TestPulse::playTone(PcmOutput &out, int ms, const std::function<bool()> &until)
{
    QElapsedTimer t;
    t.start();
    qint64 written = 0; // ms of sound written
    while (t.elapsed() < ms && !(until && until())) {
        while (written < t.elapsed() + 60) {
            const auto block = toneBlock(48000, 2, 480, m_phase);
            out.write(block.data(), block.size());
            written += 10;
        }
        QTest::qWait(5);
    }
}

// The server address points into a directory that does not exist, so connecting fails. start must
// return -1 well within 3 s of a 1 s timeout, and neither the source nor the device may leave a
// thread.
void TestPulse::noServerFailsFastAndLeavesNoThread()
{
    const int before = threadCount();
    LoopbackSource::Options opt;
    opt.server = "unix:" + QDir::tempPath().toStdString() + "/qn-no-such-dir/native";
    auto src = createLoopbackSource(opt);
    QElapsedTimer t;
    t.start();
    QCOMPARE(src->start(std::chrono::milliseconds(1000)), -1);
    QVERIFY2(t.elapsed() < 3000, qPrintable(QString::number(t.elapsed())));
    QCOMPARE(threadCount(), before);

    auto dev = createAudioDevice(1, opt.server);
    QCOMPARE(dev->init(), -1);
    QVERIFY(!dev->initialized());
    QCOMPARE(dev->initRecording(), -1);
    QCOMPARE(dev->startRecording(), -1);
    QCOMPARE(threadCount(), before);
}

void TestPulse::deviceEnumerationAndStates()
{
    // The remap module makes a source named mic from cast_sink's monitor, so sound played to the
    // sink reaches recording.
    PrivatePulse pa(48000, 2, {"module-remap-source master=cast_sink.monitor source_name=mic"});
    QVERIFY2(pa.start(), qPrintable(pa.log()));
    auto dev = createAudioDevice(1, pa.server());
    RecordingTransport tr;
    QCOMPARE(dev->attachTransport(&tr), 0);
    // Before init the transport is told rate and channels 0.
    QCOMPARE(tr.recRate.load(), 0);
    QCOMPARE(tr.playChannels.load(), 0);
    QCOMPARE(dev->init(), 0);
    QVERIFY(dev->initialized());

    QVERIFY(dev->playoutDevices() >= 1);
    QCOMPARE(dev->recordingDevices(), 1); // the monitor is not a recording device
    AudioDevice::DeviceName name;
    QCOMPARE(dev->recordingDeviceName(0, name), 0);
    QCOMPARE(QString::fromStdString(name.id), QString("mic"));
    QCOMPARE(dev->playoutDeviceName(AudioDevice::kDefaultDevice, name), 0);
    QCOMPARE(QString::fromStdString(name.id), QString("cast_sink"));
    // An index out of range fails and leaves the name empty.
    QCOMPARE(dev->recordingDeviceName(7, name), -1);
    QVERIFY(name.id.empty());

    // Only index 0 exists, and startRecording fails until initRecording has prepared the device.
    QCOMPARE(dev->setRecordingDevice(1), -1);
    QCOMPARE(dev->startRecording(), -1); // not prepared
    QCOMPARE(dev->setStereoRecording(false), 0);
    QVERIFY(!dev->stereoRecording());
    QCOMPARE(dev->setStereoRecording(true), 0);
    bool available = false;
    QCOMPARE(dev->recordingIsAvailable(available), 0);
    QVERIFY(available);
    QVERIFY(!dev->recordingIsInitialized());
    QCOMPARE(dev->setRecordingDevice(0), 0);
    QCOMPARE(dev->initRecording(), 0);
    QCOMPARE(tr.recRate.load(), 48000);
    QCOMPARE(tr.recChannels.load(), 2);
    QCOMPARE(dev->setRecordingDevice(0), -1); // refused while prepared
    const int threads = threadCount();
    QCOMPARE(dev->startRecording(), 0);
    QVERIFY(dev->recording());
    // A second start while recording succeeds without starting another thread.
    QCOMPARE(dev->startRecording(), 0);
    QCOMPARE(threadCount(), threads);
    QTRY_VERIFY_WITH_TIMEOUT(tr.blocks > 5, 5000);
    // 480 frames is 10 ms at 48 kHz.
    QCOMPARE(tr.lastBlockFrames.load(), size_t(480));
    QCOMPARE(dev->stopRecording(), 0);
    QVERIFY(!dev->recording());
    // stopRecording also undoes initRecording, so recording again needs initRecording first.
    QVERIFY(!dev->recordingIsInitialized());
    QCOMPARE(dev->terminate(), 0);
    QVERIFY(!dev->initialized());
}

void TestPulse::playoutReachesMonitorAndRecording()
{
    PrivatePulse pa(48000, 2, {"module-remap-source master=cast_sink.monitor source_name=mic"});
    QVERIFY2(pa.start(), qPrintable(pa.log()));

    LoopbackSource::Options opt;
    opt.server = pa.server();
    auto src = createLoopbackSource(opt);
    PacketLog log;
    log.attach(*src);
    QCOMPARE(src->start(std::chrono::milliseconds(2000)), 0);
    QCOMPARE(src->format().rate, 48000);
    QCOMPARE(src->format().channels, 2);

    auto mic = createAudioDevice(2, pa.server());
    RecordingTransport tr;
    mic->attachTransport(&tr);
    QCOMPARE(mic->init(), 0);
    QCOMPARE(mic->setRecordingDevice(0), 0);
    QCOMPARE(mic->initRecording(), 0);
    QCOMPARE(mic->startRecording(), 0);

    PcmOutput out(48000, 2, 200, pa.server());
    QVERIFY(out.open());
    QVERIFY(out.isOpen());
    // Stops as soon as both the monitor and the mic carry the tone, or after 8 s.
    playTone(out, 8000, [&] { return log.hasTone() && tr.tone; });
    QVERIFY(log.hasTone());
    QVERIFY(tr.tone);
    uint16_t delay = 0;
    QCOMPARE(mic->recordingDelayMs(delay), 0);
    out.close();
    mic->terminate();
    src->stop();
}

void TestPulse::outputStreamsOnlyWhileThereIsSound()
{
    // An open output with nothing to play keeps no stream on the sound server (nothing wakes its
    // thread); sound brings the stream back, and it goes again once the sound has stopped.
    PrivatePulse pa(48000, 2);
    QVERIFY2(pa.start(), qPrintable(pa.log()));
    // Counts the lines of pactl's short sink-input list, one for each playback stream on the
    // server.
    auto streams = [&] {
        QProcess p;
        p.start("pactl", {"-s", QString::fromStdString(pa.server()), "list", "short", "sink-inputs"});
        p.waitForFinished(5000);
        return QString::fromLocal8Bit(p.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts).size();
    };
    LoopbackSource::Options opt;
    opt.server = pa.server();
    auto src = createLoopbackSource(opt);
    PacketLog log;
    log.attach(*src);
    QCOMPARE(src->start(std::chrono::milliseconds(2000)), 0);

    PcmOutput out(48000, 2, 200, pa.server());
    QVERIFY(out.open());
    // An open output that has been given nothing must end up with no stream.
    QTRY_COMPARE_WITH_TIMEOUT(streams(), 0, 10000);
    for (int round = 0; round < 2; ++round) {
        // Each round starts once the monitor's last 10 ms are silent, so the tone that follows is
        // new sound.
        QTRY_VERIFY_WITH_TIMEOUT(!log.hasTone(), 10000);
        playTone(out, 8000, [&] { return log.hasTone(); });
        QVERIFY(log.hasTone());
        QVERIFY(out.isOpen());
        QTRY_COMPARE_WITH_TIMEOUT(streams(), 0, 10000);
        QVERIFY(out.isOpen());
    }
    out.close();
    src->stop();
}

void TestPulse::serverLossIsReportedAndRecovered()
{
    PrivatePulse pa(48000, 2, {"module-remap-source master=cast_sink.monitor source_name=mic"});
    QVERIFY2(pa.start(), qPrintable(pa.log()));
    LoopbackSource::Options opt;
    opt.server = pa.server();
    // A short retry interval lets the source reconnect soon after the server comes back.
    opt.retryInterval = std::chrono::milliseconds(100);
    auto src = createLoopbackSource(opt);
    PacketLog log;
    log.attach(*src);
    QCOMPARE(src->start(std::chrono::milliseconds(2000)), 0);
    QTRY_VERIFY_WITH_TIMEOUT(log.packets > 10, 5000);

    auto mic = createAudioDevice(3, pa.server());
    RecordingTransport tr;
    mic->attachTransport(&tr);
    QCOMPARE(mic->init(), 0);
    QCOMPARE(mic->initRecording(), 0);
    QCOMPARE(mic->startRecording(), 0);
    QTRY_VERIFY_WITH_TIMEOUT(tr.blocks > 10, 5000);
    QVERIFY(!mic->recordingError());

    // Losing the server is reported once as Lost and as a recording error on the device, with no
    // restart while it is down.
    pa.stop();
    QTRY_COMPARE_WITH_TIMEOUT(log.lost.load(), 1, 5000);
    QTRY_VERIFY_WITH_TIMEOUT(mic->recordingError(), 5000);
    QCOMPARE(log.restarted.load(), 0);

    QVERIFY2(pa.start(), qPrintable(pa.log()));
    // After the server is back, the source reports one restart and packets flow again; the
    // device's blocks are counted again after its error is cleared.
    QTRY_COMPARE_WITH_TIMEOUT(log.restarted.load(), 1, 10000);
    const int packets = log.packets;
    QTRY_VERIFY_WITH_TIMEOUT(log.packets > packets + 10, 5000);
    mic->clearRecordingError();
    const int blocks = tr.blocks;
    QTRY_VERIFY_WITH_TIMEOUT(tr.blocks > blocks + 10, 10000);
    QVERIFY(mic->recording());
    // Recovery must not report a second loss.
    QCOMPARE(log.lost.load(), 1);
    src->stop();
    mic->terminate();
}

void TestPulse::refusedSoundIsOfferedAgain()
{
    // A reader that takes nothing for a second and a half loses nothing: the server keeps the
    // sound, and the source offers it again, oldest first and marked as not the newest, until the
    // backlog is gone. Each newest packet bounds when the recording began (its arrival less the
    // sound taken up to it); the earliest bounds before and after the refusal agree, where a
    // refused packet dropped would move them apart by the second and a half.
    PrivatePulse pa(48000, 2);
    QVERIFY2(pa.start(), qPrintable(pa.log()));
    LoopbackSource::Options opt;
    opt.server = pa.server();
    auto src = createLoopbackSource(opt);
    using Clock = std::chrono::steady_clock;
    std::mutex lock;
    // Both bounds start at the largest time point, so nothing is refused until the test sets them.
    Clock::time_point refuseFrom = Clock::time_point::max(), refuseUntil = Clock::time_point::max();
    uint64_t taken = 0;
    int refused = 0, late = 0;         // packets refused, and taken from a backlog
    std::vector<double> before, after; // bounds (ms of the steady clock) of the newest packets
    src->setPacketCallback([&](const int16_t *, size_t frames, LoopbackSource::Format, bool newest) {
        std::lock_guard<std::mutex> g(lock);
        const Clock::time_point now = Clock::now();
        if (now >= refuseFrom && now < refuseUntil) {
            ++refused;
            return false;
        }
        taken += frames;
        // Frames taken / 48 is their duration in ms at 48 kHz. Arrival at 10000 ms after 48000
        // frames taken gives a start bound of 9000 ms.
        const double bound =
            std::chrono::duration<double, std::milli>(now.time_since_epoch()).count() - double(taken) / 48;
        // Newest packets are split by whether they came before the refusal; packets taken from the
        // backlog after it are counted as late.
        if (newest)
            (now < refuseFrom ? before : after).push_back(bound);
        else if (now >= refuseUntil)
            ++late;
        return true;
    });
    QCOMPARE(src->start(std::chrono::milliseconds(2000)), 0);
    auto newest = [&](const std::vector<double> &v) {
        std::lock_guard<std::mutex> g(lock);
        return v.size();
    };
    QTRY_VERIFY_WITH_TIMEOUT(newest(before) > 30, 10000);
    {
        std::lock_guard<std::mutex> g(lock);
        // Set under the lock because the callback reads both bounds on the source's thread.
        refuseFrom = Clock::now();
        refuseUntil = refuseFrom + std::chrono::milliseconds(1500);
    }
    QTRY_VERIFY_WITH_TIMEOUT(newest(after) > 30, 10000);
    src->stop();
    std::lock_guard<std::mutex> g(lock);
    // Offered again every few tens of ms while refused, and the backlog came in pieces.
    QVERIFY2(refused > 30, qPrintable(QString::number(refused)));
    QVERIFY(late > 0);
    // The smallest bound is the one with the least delay. Equal minima before and after mean no
    // frames went missing; 1.5 s of dropped sound would separate them by about 1500 ms.
    const double apartMs =
        *std::min_element(after.begin(), after.end()) - *std::min_element(before.begin(), before.end());
    qInfo("%d packets refused, %d taken from the backlog; the recording's start placed %.1f ms apart before "
          "and after",
          refused, late, apartMs);
    QVERIFY2(std::abs(apartMs) < 50, qPrintable(QString::number(apartMs)));
}

// Runs the tests under a QCoreApplication, which gives qWait and the QTRY macros an event loop
// without a GUI.
QTEST_GUILESS_MAIN(TestPulse)
#include "tst_pulse.moc"
