#include "QnScreenShare/audio/RtcSoundCardCapture.h"

#include <QLoggingCategory>

#include <algorithm>
#include <cmath>
#include <cstring>

Q_LOGGING_CATEGORY(lcLoopback, "qn.audio.loopback")

namespace webrtc {

using qn::platform::LoopbackSource;

RtcSoundCardCapture::RtcSoundCardCapture(std::unique_ptr<LoopbackSource> source)
    : m_source(source ? std::move(source) : qn::platform::createLoopbackSource())
{
    m_source->setPacketCallback([this](const int16_t *data, size_t frames, LoopbackSource::Format f,
                                       bool newest) { return onPacket(data, frames, f, newest); });
    m_source->setEventCallback([this](LoopbackSource::Event e) { onEvent(e); });
}

RtcSoundCardCapture::~RtcSoundCardCapture()
{
    stop();
}

int RtcSoundCardCapture::setTargetFormat(int rate, int channels, uint8_t flag)
{
    std::lock_guard<std::mutex> g(m_formatLock);
    m_targetRate = rate;
    m_targetChannels = channels;
    m_targetFlag = flag;
    m_configured = false;
    return 0;
}

int RtcSoundCardCapture::start()
{
    {
        // The resampler is decided again for each run (the device format may have changed), and
        // the run is a recording of its own.
        std::lock_guard<std::mutex> g(m_formatLock);
        m_configured = false;
    }
    if (m_source->start(kStartTimeout) != 0) {
        qCWarning(lcLoopback) << "system sound capture cannot start";
        return -1;
    }
    return 0;
}

int RtcSoundCardCapture::stop()
{
    m_source->stop();
    std::lock_guard<std::mutex> g(m_formatLock);
    m_pending.clear();
    m_pendingBytes = 0;
    m_framesPer10ms = 0;
    m_configured = false;
    return 0;
}

uint64_t RtcSoundCardCapture::steadyNowMs()
{
    return steadyNowUs() / 1000;
}

uint64_t RtcSoundCardCapture::steadyNowUs()
{
    using namespace std::chrono;
    return uint64_t(duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count());
}

int RtcSoundCardCapture::readFrame(uint8_t *buf, size_t bufBytes, uint32_t &frames, uint32_t &channels,
                                   uint32_t prepare, FrameRead *read)
{
    (void)prepare; // the format decision is taken per run and per device format
    m_readerStarted = true;
    frames = 0;
    if (read)
        *read = FrameRead();
    std::lock_guard<std::mutex> g(m_queueLock);
    if (m_queue.empty() || !buf)
        return -1;
    std::unique_ptr<SoundFrame> taken;
    const SoundFrame *f = m_queue.front().get();
    if (m_queue.size() >= kReadThreshold) {
        taken = std::move(m_queue.front());
        m_queue.pop_front();
        f = taken.get();
    }
    const size_t n = std::min<size_t>(f->byteCount, bufBytes);
    std::memcpy(buf, f->data, n);
    channels = f->channels;
    frames = channels ? uint32_t(n / 2 / channels) : 0;
    if (read) {
        read->taken = taken != nullptr;
        read->stamp = stampFor(*f, read->taken);
    }
    return 0;
}

SoundStamp RtcSoundCardCapture::stampFor(const SoundFrame &frame, bool taken)
{
    SoundStamp stamp;
    stamp.gap = frame.gap;
    uint64_t us = frame.capturedUs;
    // The stretch the frame's first sample lies in.
    size_t i = m_stretches.size();
    if (frame.segment != m_stretchSegment || m_stretchRate == 0)
        i = 0;
    while (i > 0 && m_stretches[i - 1].start > frame.position)
        --i;
    if (i > 0) {
        const Stretch &own = m_stretches[i - 1];
        // A later stretch whose hand-overs came at once, or faster than the sound lasts, may yet be
        // a lump's beginning: until it shows a pace, its sound is placed by the stretch before it.
        const bool settled = i == 1 || own.lastArrivalUs - own.firstArrivalUs >= uint64_t(kSettleMs) * 1000;
        const Stretch &by = settled ? own : m_stretches.front();
        const int64_t projected = by.originUs() + int64_t(frame.position * 1000000 / m_stretchRate);
        if (projected > 0)
            us = std::min(us, uint64_t(projected));
        if (settled && i > 1 && taken) {
            // The sound stopped and came again: what it goes on from is this stretch's pace.
            qCInfo(lcLoopback) << "the system sound stopped for"
                               << (own.originUs() - m_stretches.front().originUs()) / 1000
                               << "ms and came again";
            m_stretches.erase(m_stretches.begin(), m_stretches.begin() + std::ptrdiff_t(i - 1));
            stamp.gap.unknown = true;
        }
    }
    stamp.captureMs = us / 1000;
    return stamp;
}

size_t RtcSoundCardCapture::queuedFrames() const
{
    std::lock_guard<std::mutex> g(m_queueLock);
    return m_queue.size();
}

LoopbackSource::Format RtcSoundCardCapture::deviceFormat() const
{
    std::lock_guard<std::mutex> g(m_formatLock);
    return m_deviceFormat;
}

bool RtcSoundCardCapture::converting() const
{
    std::lock_guard<std::mutex> g(m_formatLock);
    return m_resampler != nullptr;
}

void RtcSoundCardCapture::onEvent(LoopbackSource::Event event)
{
    if (event == LoopbackSource::Event::Lost) {
        qCWarning(lcLoopback)
            << "system sound interrupted: the sound server or device is gone; waiting for it";
    } else {
        qCInfo(lcLoopback) << "system sound capture restarted";
        std::lock_guard<std::mutex> g(m_formatLock);
        m_configured = false; // a new stream: its format is decided anew, half frames dropped
    }
    if (m_eventCb)
        m_eventCb(event);
}

void RtcSoundCardCapture::reconfigure(LoopbackSource::Format format)
{
    m_deviceFormat = format;
    m_framesPer10ms = size_t(std::max(format.rate, 0) / 100);
    m_bytesPerFrame = size_t(std::max(format.channels, 0)) * 2;
    m_pending.assign(m_framesPer10ms * m_bytesPerFrame, 0);
    m_pendingBytes = 0;
    m_resampler.reset();
    m_configured = true;
    // A new recording: positions count from its first sample, and its first frame follows a break.
    ++m_segment;
    m_position = 0;
    m_lostFrames = 0;
    m_breakPending = true;
    if (format.rate == m_targetRate && format.channels == m_targetChannels)
        return;
    m_resampler = std::make_unique<AudioResample>();
    if (m_resampler->init(format.channels, format.rate, int(m_framesPer10ms), AV_SAMPLE_FMT_S16,
                          m_targetChannels, m_targetRate, AV_SAMPLE_FMT_S16) != 0) {
        qCWarning(lcLoopback) << "cannot convert" << format.rate << "Hz" << format.channels << "channels";
    } else {
        qCInfo(lcLoopback) << "converting" << format.rate << "Hz" << format.channels << "channels to"
                           << m_targetRate << "Hz" << m_targetChannels;
    }
}

void RtcSoundCardCapture::noteArrival(uint64_t arrivedUs, uint64_t start, uint64_t end)
{
    // Every sample up to `end` had been captured when the packet ending there arrived, so each
    // arrival bounds when the recording began.
    const uint64_t rate = uint64_t(m_deviceFormat.rate);
    const int64_t originUs = int64_t(arrivedUs) - int64_t(end * 1000000 / rate);
    std::lock_guard<std::mutex> g(m_queueLock);
    if (m_stretchSegment != m_segment) {
        m_stretches.clear();
        m_stretchSegment = m_segment;
        m_stretchRate = rate;
    }
    // The earliest stretch that the hand-over fits; the stretches after it were begun by a lump's
    // first hand-overs, which came late, and the rest of the lump shows it.
    size_t fits = 0;
    while (fits < m_stretches.size() && originUs > m_stretches[fits].originUs() + int64_t(kPauseMs) * 1000)
        ++fits;
    if (fits == m_stretches.size()) {
        if (m_stretches.size() == kMaxStretches)
            m_stretches.erase(m_stretches.begin()); // its frames keep their own arrivals' stamps
        Stretch s;
        s.start = start;
        s.firstArrivalUs = arrivedUs;
        s.firstOriginUs = originUs;
        m_stretches.push_back(std::move(s));
        fits = m_stretches.size() - 1;
    } else {
        m_stretches.resize(fits + 1);
    }
    Stretch &s = m_stretches[fits];
    if (originUs < s.firstOriginUs - int64_t(kPauseMs) * 1000) {
        s.firstArrivalUs = arrivedUs;
        s.firstOriginUs = originUs;
    }
    s.lastArrivalUs = arrivedUs;
    while (!s.arrivals.empty() && s.arrivals.back().originUs >= originUs)
        s.arrivals.pop_back();
    s.arrivals.push_back({end, originUs});
    const uint64_t window = rate * kOriginWindowMs / 1000;
    while (s.arrivals.front().end + window < end)
        s.arrivals.pop_front();
}

void RtcSoundCardCapture::onHole(size_t frames)
{
    // The sound server lost `frames` frames: the part frame waiting for them is lost with them, and
    // the next frame carries what was lost before it.
    const size_t waiting = m_bytesPerFrame ? m_pendingBytes / m_bytesPerFrame : 0;
    m_pendingBytes = 0;
    m_lostFrames += waiting + frames;
    m_position += frames;
    qCDebug(lcLoopback) << "the sound server lost" << frames << "frames";
}

bool RtcSoundCardCapture::roomFor(size_t frames, LoopbackSource::Format format) const
{
    // The frames the packet completes, in the format it comes in.
    const size_t T = size_t(std::max(format.rate, 0) / 100);
    const size_t waiting = format == m_deviceFormat && m_bytesPerFrame ? m_pendingBytes / m_bytesPerFrame : 0;
    const size_t made = T ? (waiting + frames) / T : 0;
    std::lock_guard<std::mutex> g(m_queueLock);
    // A packet larger than all the room above the queue's level is taken whatever it drops: waiting
    // would not make room for it.
    return m_queue.size() + made <= kMaxQueued || made > kMaxQueued - kReadThreshold;
}

bool RtcSoundCardCapture::onPacket(const int16_t *data, size_t frames, LoopbackSource::Format format,
                                   bool newest)
{
    if (!m_readerStarted || frames == 0)
        return true; // nothing is queued before the consumer's first read
    // The packet's last sample has just arrived: each sample before it was captured at least as
    // much earlier as the sound that follows it in the packet lasts.
    const uint64_t arrivedUs = steadyNowUs();
    std::lock_guard<std::mutex> g(m_formatLock);
    // With the queue full the sound stays with the sound server, which keeps seconds of it, until
    // the reader has made room: nothing is lost to a reader held up for longer than the queue lasts.
    if (data && m_configured && !roomFor(frames, format))
        return false;
    if (!m_configured || format != m_deviceFormat)
        reconfigure(format);
    const size_t T = m_framesPer10ms;
    const size_t B = m_bytesPerFrame;
    if (T == 0 || B == 0)
        return true;
    if (!data) {
        onHole(frames);
        return true;
    }
    const uint64_t start = m_position; // where the packet's first sample lies in the recording
    m_position += frames;
    // Only the newest sound's arrival says when it was captured: what came from a backlog came
    // late, and the packet that empties the backlog bounds it better.
    if (newest)
        noteArrival(arrivedUs, start, m_position);
    const uint64_t rate = uint64_t(m_deviceFormat.rate);
    auto capturedUs = [&](size_t index) { return arrivedUs - uint64_t(frames - index) * 1000000 / rate; };
    const auto *p = reinterpret_cast<const uint8_t *>(data);
    size_t n = frames;
    // A packet of exactly 10 ms is framed directly, but only when nothing waits before it.
    if (n == T && m_pendingBytes == 0) {
        buildFrame(p, capturedUs(0), start);
        return true;
    }
    while (m_pendingBytes / B + n >= T) {
        const size_t take = T - m_pendingBytes / B;
        // A frame begun by an earlier packet: its first sample came with that packet, and was
        // captured a frame's length before its last, which came with this one.
        const uint64_t endUs = capturedUs(frames - n + take);
        const uint64_t startUs =
            m_pendingBytes ? std::min(m_pendingCapturedUs, endUs - 10000) : capturedUs(frames - n);
        const uint64_t position = m_pendingBytes ? m_pendingPosition : start + (frames - n);
        std::memcpy(m_pending.data() + m_pendingBytes, p, take * B);
        p += take * B;
        n -= take;
        m_pendingBytes = 0;
        buildFrame(m_pending.data(), startUs, position);
    }
    if (n == 0)
        return true;
    if (m_pendingBytes == 0) {
        m_pendingCapturedUs = capturedUs(frames - n);
        m_pendingPosition = start + (frames - n);
    }
    std::memcpy(m_pending.data() + m_pendingBytes, p, n * B);
    m_pendingBytes += n * B;
    return true;
}

void RtcSoundCardCapture::buildFrame(const uint8_t *bytes, uint64_t capturedUs, uint64_t position)
{
    auto frame = std::make_unique<SoundFrame>();
    frame->capturedUs = capturedUs;
    frame->segment = m_segment;
    frame->position = position;
    const size_t inBytes = m_framesPer10ms * m_bytesPerFrame;
    if (m_resampler) {
        int outBytes = 0;
        if (m_resampler->convert(bytes, int(inBytes), frame->data, int(SoundFrame::kCapacity), outBytes) <
                0 ||
            outBytes == 0)
            return; // unusable resampler: nothing is queued rather than empty frames
        frame->byteCount = uint32_t(outBytes);
        frame->channels = uint32_t(m_targetChannels);
    } else {
        if (inBytes > SoundFrame::kCapacity)
            return;
        std::memcpy(frame->data, bytes, inBytes);
        frame->byteCount = uint32_t(inBytes);
        frame->channels = uint32_t(m_deviceFormat.channels);
    }
    if (m_gain != 1.0f) {
        auto *s = reinterpret_cast<int16_t *>(frame->data);
        for (size_t i = 0; i < frame->byteCount / 2; ++i)
            s[i] = int16_t(std::clamp(int(s[i] * m_gain), -32768, 32767));
    }
    // What was lost since the last frame, at the frames' own rate (the target's when converted).
    const uint64_t deviceRate = uint64_t(std::max(m_deviceFormat.rate, 1));
    const uint64_t frameRate = m_resampler ? uint64_t(m_targetRate) : deviceRate;
    frame->gap.samples =
        uint32_t(std::min<uint64_t>((m_lostFrames * frameRate + deviceRate / 2) / deviceRate, UINT32_MAX));
    frame->gap.unknown = m_breakPending;
    m_lostFrames = 0;
    m_breakPending = false;
    enqueue(std::move(frame));
}

void RtcSoundCardCapture::enqueue(std::unique_ptr<SoundFrame> frame)
{
    std::lock_guard<std::mutex> g(m_queueLock);
    while (m_queue.size() >= kMaxQueued) {
        // The oldest sound is dropped unread: the frame after it says so.
        std::unique_ptr<SoundFrame> dropped = std::move(m_queue.front());
        m_queue.pop_front();
        SoundFrame &next = m_queue.empty() ? *frame : *m_queue.front();
        QnSoundGap lost = dropped->gap;
        lost += QnSoundGap{dropped->samples(), false};
        next.gap += lost;
    }
    m_queue.push_back(std::move(frame));
}

} // namespace webrtc
