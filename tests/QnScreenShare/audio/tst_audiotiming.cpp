// The mirrored sound when the recording does not run evenly: the output device pauses, the
// recording stalls and hands its sound over in a lump, or the task timer stalls. Each scenario
// runs in real time over a fake loopback and ends in a real RTP sender, and is judged on what it
// sent: the samples, their capture stamps and where the RTP timestamps put them.
#include "tests/QnScreenShare/audio/SoundChainFixture.h"
#include "tests/fixtures/media/CaptureTransport.h"

#include "platform/rtp/RtpPacket.h"
#include "platform/rtp/RtpSession.h"

#include <QtTest>

#include <algorithm>
#include <chrono>
#include <thread>

using namespace sound_chain;

namespace {

enum class Event { Pause, RecordingStall, TimerStall };

/// One run: 10 ms packets of a ramp handed to the capture once their last sample is captured, and
/// a timer pass every 10 ms (the capture's tick, then the front's) that catches up one pass per
/// 5 ms pulse after a stall, as the task timer does. From `atMs` into the sound, for `ms`:
/// - Pause: the recording stops (no sound is captured) and then goes on at its pace;
/// - RecordingStall: the hand-overs are held and then come at once, as a lump;
/// - TimerStall: no pass runs.
/// Every block the front delivers is sent by an Opus RTP sender with its stamp and gap.
class TimedRun
{
public:
    struct Sent
    {
        size_t sample = 0;    ///< where the block's first sample lies in the ramp
        uint64_t truthUs = 0; ///< when that sample was captured
        uint64_t boundUs = 0; ///< the earliest the hand-overs seen when it was read tell for it
        uint64_t passUs = 0;  ///< when it was delivered
        webrtc::SoundStamp stamp;
        bool sent = false; ///< the sender sent it (rather than leaving it out)
        qnrtp::RtpHeader header;
    };

    /// `lumpMs`: a stalled recording's lump comes in pieces over this long (0: at once).
    TimedRun(Event event, int atMs, int ms, int lumpMs = 0)
        : m_event(event), m_atMs(atMs), m_ms(ms), m_lumpMs(lumpMs)
    {
        m_rtp.setPayloadType(120);
        m_rtp.setTransport(&m_transport, &m_rtcp, nullptr);
        m_front.front->setPcmCallback([this](const uint8_t *pcm, unsigned, int, int) { onBlock(pcm); });
    }

    /// Runs until `lengthMs` of sound have been handed over.
    void run(int lengthMs)
    {
        const uint64_t t0 = RtcSoundCardCapture::steadyNowUs() + 20000;
        m_t0 = t0;
        const size_t packets = size_t(lengthMs) / 10;
        const uint64_t eventFrom = t0 + uint64_t(m_atMs) * 1000;
        const uint64_t eventTo = eventFrom + uint64_t(m_ms) * 1000;
        uint64_t passDue = t0 + 5000;
        uint64_t lastPass = 0;
        size_t k = 0;
        while (k < packets) {
            const uint64_t packetAt = handOverUs(k, eventFrom, eventTo);
            uint64_t passAt = std::max(passDue, lastPass + 5000);
            if (m_event == Event::TimerStall && passAt >= eventFrom && passAt < eventTo)
                passAt = eventTo;
            const uint64_t at = std::min(packetAt, passAt);
            std::this_thread::sleep_until(
                std::chrono::steady_clock::time_point(std::chrono::microseconds(at)));
            if (packetAt <= passAt) {
                size_t next = k * 480;
                const auto data = ramp(480, next);
                m_front.fake->push(data);
                m_handed.push_back({(k + 1) * 480, RtcSoundCardCapture::steadyNowUs()});
                noteWaiting();
                ++k;
            } else {
                lastPass = RtcSoundCardCapture::steadyNowUs();
                passDue += 10000;
                m_front.pass();
                m_levels.push_back({lastPass, m_front.cap->loopback().queuedFrames()});
            }
        }
    }

    /// When sample `s` was captured.
    uint64_t truthUs(size_t s) const
    {
        const uint64_t us = m_t0 + uint64_t(s) * 1000000 / 48000;
        return m_event == Event::Pause && s >= pauseSample() ? us + uint64_t(m_ms) * 1000 : us;
    }
    size_t pauseSample() const { return size_t(m_atMs) * 48; }

    const std::vector<Sent> &blocks() const { return m_blocks; }
    QnRtpStats stats() const { return m_rtp.stats(); }
    /// The loopback queue's level after each pass, with when the pass ran.
    const std::vector<std::pair<uint64_t, size_t>> &levels() const { return m_levels; }
    uint64_t eventEndUs() const { return m_t0 + uint64_t(m_atMs + m_ms) * 1000; }

private:
    /// A packet the capture has no room for waits in the sound server and is offered again behind
    /// those before it: the capture learns of a hand-over only from the newest packet of an offer,
    /// so the packets that waited and were taken behind others tell it nothing.
    void noteWaiting()
    {
        if (m_front.fake->held() > 0) {
            ++m_waiting;
        } else if (m_waiting > 0) {
            m_handed.erase(m_handed.end() - 1 - long(m_waiting), m_handed.end() - 1);
            m_waiting = 0;
        }
    }

    uint64_t handOverUs(size_t k, uint64_t eventFrom, uint64_t eventTo) const
    {
        const uint64_t captured = truthUs(k * 480) + 10000; // its last sample
        if (m_event == Event::RecordingStall && captured >= eventFrom && captured < eventTo)
            return eventTo + (captured - eventFrom) * uint64_t(m_lumpMs) / uint64_t(m_ms);
        return captured;
    }

    /// Every sample of a hand-over had been captured when it came, and those before it as much
    /// earlier as they lie ahead of it; only hand-overs of the capture's window (2 s) count, and
    /// none from before a pause for a sample after it, nor those still held by the sound server.
    uint64_t boundUs(size_t s) const
    {
        uint64_t best = UINT64_MAX;
        const auto seen = m_handed.end() - long(m_waiting);
        const size_t last = std::prev(seen)->end;
        for (auto it = m_handed.begin(); it != seen; ++it) {
            const Handed &h = *it;
            if (h.end + 96000 < last || h.end <= s)
                continue;
            if (m_event == Event::Pause && s >= pauseSample() && h.end <= pauseSample())
                continue;
            best = std::min(best, h.atUs - uint64_t(h.end - s) * 1000000 / 48000);
        }
        return best;
    }

    void onBlock(const uint8_t *pcm)
    {
        const auto first = reinterpret_cast<const int16_t *>(pcm)[0];
        // The ramp wraps every 32000 samples: the block follows the one before it.
        const size_t expected = m_blocks.empty() ? 0 : m_blocks.back().sample + 480;
        size_t sample = expected - expected % 32000 + size_t(uint16_t(first));
        if (sample + 16000 < expected)
            sample += 32000;
        Sent b;
        b.sample = sample;
        b.truthUs = truthUs(sample);
        b.boundUs = boundUs(sample);
        b.passUs = RtcSoundCardCapture::steadyNowUs();
        b.stamp = m_front.front->blockStamp();
        const int before = m_transport.sent.size();
        const QByteArray opus("\xf0\x11\x22", 3); // 10 ms of CELT: what is judged is the timing
        m_rtp.sendData(reinterpret_cast<const uint8_t *>(opus.constData()), opus.size(), b.stamp.captureMs,
                       b.stamp.gap);
        if (m_transport.sent.size() > before) {
            const QByteArray &d = m_transport.sent.last();
            b.sent = qnrtp::parseRtp(reinterpret_cast<const uint8_t *>(d.constData()), d.size(), b.header) ==
                     qnrtp::ParseStatus::Used;
        }
        m_blocks.push_back(b);
    }

    struct Handed
    {
        size_t end;
        uint64_t atUs;
    };
    const Event m_event;
    const int m_atMs, m_ms, m_lumpMs;
    uint64_t m_t0 = 0;
    Front m_front;
    CaptureTransport m_transport, m_rtcp;
    qnrtp::RtpSender m_rtp{qnrtp::PayloadKind::Opus};
    std::vector<Handed> m_handed;
    size_t m_waiting = 0; // the last hand-overs, still held by the sound server
    std::vector<Sent> m_blocks;
    std::vector<std::pair<uint64_t, size_t>> m_levels;
};

/// Where the RTP timestamps put each sent block, in µs of the steady clock: the sender's reports
/// map the first packet's timestamp to its capture stamp.
std::vector<int64_t> mappedUs(const std::vector<TimedRun::Sent> &blocks)
{
    std::vector<int64_t> out;
    const TimedRun::Sent *first = nullptr;
    for (const TimedRun::Sent &b : blocks) {
        if (!b.sent) {
            out.push_back(0);
            continue;
        }
        if (!first)
            first = &b;
        out.push_back(int64_t(first->stamp.captureMs) * 1000 +
                      int64_t(int32_t(b.header.timestamp - first->header.timestamp)) * 1000 / 48);
    }
    return out;
}

QString describe(const TimedRun::Sent &b)
{
    return QString("block at sample %1: stamped %2 ms from its capture (the hand-overs tell %3 ms)")
        .arg(b.sample)
        .arg((double(b.stamp.captureMs) * 1000 - double(b.truthUs)) / 1000, 0, 'f', 1)
        .arg((double(b.boundUs) - double(b.truthUs)) / 1000, 0, 'f', 1);
}

} // namespace

Q_DECLARE_METATYPE(Event)

class TestAudioTiming : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void pauseResumesAtItsCapture_data();
    void pauseResumesAtItsCapture();
    void stallLosesNothing_data();
    void stallLosesNothing();
};

void TestAudioTiming::pauseResumesAtItsCapture_data()
{
    QTest::addColumn<int>("pauseMs");
    QTest::newRow("the recording stops 150 ms") << 150;
    QTest::newRow("the recording stops 500 ms") << 500;
    QTest::newRow("the recording stops 2 s") << 2000;
}

void TestAudioTiming::pauseResumesAtItsCapture()
{
    // The output device pauses under a running recording and then plays on: nothing is lost, but
    // the sound after the pause was captured that much later. Each block is stamped never before
    // its capture and no later than the hand-overs tell, the first after the pause says the sound
    // broke off, and the sender moves its media clock there, by the pause, and nowhere else: from
    // the first packet after the pause on, every packet maps to within a packet of its capture.
    QFETCH(int, pauseMs);
    TimedRun run(Event::Pause, 1000, pauseMs);
    run.run(3000);
    const std::vector<TimedRun::Sent> &blocks = run.blocks();
    QVERIFY(blocks.size() > 200);
    const std::vector<int64_t> mapped = mappedUs(blocks);
    QStringList wrong;
    int breaks = 0;
    for (size_t i = 0; i < blocks.size(); ++i) {
        const TimedRun::Sent &b = blocks[i];
        if (b.sample != i * 480)
            QFAIL(qPrintable(QString("block %1 starts at sample %2").arg(i).arg(b.sample)));
        QCOMPARE(b.stamp.gap.samples, 0u);
        const bool afterPause = b.sample == run.pauseSample();
        QVERIFY2(b.stamp.gap.unknown == (i == 0 || afterPause),
                 qPrintable(QString("%1: a break said %2").arg(describe(b)).arg(b.stamp.gap.unknown)));
        breaks += afterPause ? 1 : 0;
        if (b.stamp.captureMs * 1000 + 1000 <= b.truthUs || b.stamp.captureMs * 1000 > b.boundUs)
            wrong << describe(b);
        QVERIFY(b.sent);
        const int64_t lead = int64_t(b.truthUs) - mapped[i];
        if (lead > 10000 || mapped[i] > int64_t(b.stamp.captureMs) * 1000 + 10000)
            wrong << QString("block at sample %1 mapped %2 ms from its capture, %3 ms from its stamp")
                         .arg(b.sample)
                         .arg(-lead / 1000.0, 0, 'f', 1)
                         .arg((mapped[i] - int64_t(b.stamp.captureMs) * 1000) / 1000.0, 0, 'f', 1);
        if (i > 0 && blocks[i - 1].sent) {
            const int32_t step = int32_t(b.header.timestamp - blocks[i - 1].header.timestamp);
            if ((step != 480) != afterPause || b.header.marker != afterPause)
                wrong << QString("block at sample %1 follows after %2 samples%3")
                             .arg(b.sample)
                             .arg(step)
                             .arg(b.header.marker ? " (marker)" : "");
        }
    }
    QCOMPARE(breaks, 1);
    QVERIFY2(wrong.isEmpty(), qPrintable(wrong.mid(0, 8).join("\n")));
    QCOMPARE(run.stats().clockMoves, 1u);
}

void TestAudioTiming::stallLosesNothing_data()
{
    QTest::addColumn<Event>("event");
    QTest::addColumn<int>("stallMs");
    QTest::addColumn<int>("lumpMs");
    // Up to half a second fits the queue's room; longer, the sound waits in the sound server.
    for (int ms : {100, 300, 500, 1500}) {
        QTest::newRow(qPrintable(QString("the recording stalls %1 ms").arg(ms)))
            << Event::RecordingStall << ms << 0;
        QTest::newRow(qPrintable(QString("the task timer stalls %1 ms").arg(ms)))
            << Event::TimerStall << ms << 0;
    }
    // A recorder held up on a busy machine reads its backlog in pieces, and the sound after it waits
    // in the sound server: the hand-overs the queue takes span longer than a pause needs to show
    // its pace, but come faster than the sound lasts.
    QTest::newRow("the recording stalls 1500 ms, its lump comes over 150 ms")
        << Event::RecordingStall << 1500 << 150;
}

void TestAudioTiming::stallLosesNothing()
{
    // A stall of the recording (its sound then comes in a lump) or of the task timer (the sound
    // piles up in the queue, and beyond its room in the sound server): every block is delivered
    // once, in order, with nothing said lost, stamped never before its capture and no later than
    // the hand-overs tell; the sender sends every one with no move of its media clock; and the
    // catch-up brings the queue back to its level.
    QFETCH(Event, event);
    QFETCH(int, stallMs);
    QFETCH(int, lumpMs);
    TimedRun run(event, 1000, stallMs, lumpMs);
    run.run(1000 + stallMs + std::max(1500, 2 * stallMs));
    const std::vector<TimedRun::Sent> &blocks = run.blocks();
    QVERIFY(blocks.size() > 200);
    QStringList wrong;
    for (size_t i = 0; i < blocks.size(); ++i) {
        const TimedRun::Sent &b = blocks[i];
        if (b.sample != i * 480)
            QFAIL(qPrintable(QString("block %1 starts at sample %2").arg(i).arg(b.sample)));
        QVERIFY2(b.stamp.gap.empty() || (i == 0 && b.stamp.gap.samples == 0),
                 qPrintable(QString("%1: %2 samples said lost").arg(describe(b)).arg(b.stamp.gap.samples)));
        if (b.stamp.captureMs * 1000 + 1000 <= b.truthUs || b.stamp.captureMs * 1000 > b.boundUs)
            wrong << describe(b);
        QVERIFY(b.sent);
        if (i > 0 && int32_t(b.header.timestamp - blocks[i - 1].header.timestamp) != 480)
            wrong << QString("block at sample %1: the media clock moved").arg(b.sample);
    }
    QVERIFY2(wrong.isEmpty(), qPrintable(wrong.mid(0, 8).join("\n")));
    QCOMPARE(run.stats().clockMoves, 0u);
    QCOMPARE(run.stats().soundSkipped, 0u);

    // The queue at its level again, and how soon; the delay from capture to delivery at its peak.
    size_t peak = 0;
    uint64_t backUs = 0;
    for (const auto &l : run.levels()) {
        if (l.first < run.eventEndUs())
            continue;
        peak = std::max(peak, l.second);
        if (!backUs && l.second < RtcSoundCardCapture::kReadThreshold)
            backUs = l.first;
    }
    QVERIFY2(backUs,
             qPrintable(QString("the queue stands at %1 frames at the end").arg(run.levels().back().second)));
    double delayMs = 0;
    for (const TimedRun::Sent &b : blocks)
        delayMs = std::max(delayMs, double(b.passUs - b.truthUs) / 1000);
    qInfo("after the stall: the queue held %zu frames at most and was back at its level %.0f ms after the "
          "stall "
          "ended; capture to delivery took %.0f ms at most",
          peak, double(backUs - run.eventEndUs()) / 1000, delayMs);
}

QTEST_GUILESS_MAIN(TestAudioTiming)
#include "tst_audiotiming.moc"
