#pragma once

#include "QnScreenShare/audio/AudioResample.h"

#include "platform/pulse/LoopbackSource.h"
#include "platform/rtp/QnRtpRtcp.h"

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace webrtc {

/// What the capture knows of a piece of sound besides its samples.
struct SoundStamp
{
    /// When its first sample was captured, in milliseconds of the steady clock (0: unknown).
    /// Never before the sample really was, and as close to it as the recording tells: the sound
    /// card hands its sound over at an even pace, so the earliest hand-over of the last seconds
    /// says when every sample since the recording began (or came again after it stopped) was
    /// captured, however late or bunched the other hand-overs came.
    uint64_t captureMs = 0;
    /// Sound lost right before it (frames the full queue dropped unread, a hole that the sound
    /// server reported, bytes the sound buffer could not take), or a break nobody counted (the
    /// recording restarted, or stopped for longer than a late hand-over lasts and came again).
    QnSoundGap gap;
};

/// One queued 10 ms frame of interleaved signed 16-bit PCM.
struct SoundFrame
{
    static constexpr size_t kCapacity = 3840; ///< 20 ms of 48000 Hz stereo
    uint32_t channels = 0;
    uint32_t byteCount = 0;
    /// When the frame's first sample was captured at the latest (steady clock, microseconds): the
    /// arrival of the loopback packet that brought it less the sound that came after it in that
    /// packet, or the arrival of the frame's last sample less 10 ms when that is earlier.
    uint64_t capturedUs = 0;
    /// The recording it belongs to (a new one after each start or restart of the stream) and where
    /// its first sample lies in it, in frames of the device's rate.
    uint64_t segment = 0;
    uint64_t position = 0;
    QnSoundGap gap; ///< see SoundStamp::gap
    uint8_t data[kCapacity] = {};

    uint32_t samples() const { return channels ? byteCount / 2 / channels : 0; }
};

/// Records what the PC plays (through a LoopbackSource), cuts it into 10 ms frames, converts them
/// to the target format when the device's differs, and keeps them in a bounded queue from which
/// the audio capture takes one frame per 10 ms tick.
///
/// Queue: while fewer than kReadThreshold frames are queued, readFrame returns the oldest frame
/// without removing it, so about 150 ms stay queued in steady state: a frame is passed on when it
/// leaves the queue, once. Above that level the queue has room for kMaxQueued frames, so that the
/// lump a stalled recording (or a stalled reader) leaves behind, up to half a second of it, is
/// kept and drained by the reader's catch-up. A packet that finds no room is left with the source
/// (the sound server keeps seconds of sound) and comes again once the reader has made room; only
/// a packet larger than all the room drops the oldest frames, and the frame after them carries
/// the sound lost.
///
/// Stamps: the recording falls into stretches of sound that came at its normal pace. A hand-over
/// more than kPauseMs later than its stretch allows begins a new stretch, for now: when the rest
/// of a lump comes and fits the old stretch again, it was a late hand-over and the new stretch
/// goes. A stretch that is still there when its first frame leaves the queue, and whose
/// hand-overs have come at the sound's pace over kSettleMs or more, is a pause: the sound stopped (the output
/// device was suspended or switched) and came again, and that frame carries a break of unknown length and is
/// stamped from the hand-overs after the pause.
///
/// Threads: start/stop/setTargetFormat on the owner's thread; frame assembly on the source's
/// thread; readFrame on the reader's (task timer) thread. Lock order: m_formatLock, then m_queueLock.
class RtcSoundCardCapture
{
public:
    static constexpr size_t kReadThreshold = 15;
    static constexpr size_t kMaxQueued = kReadThreshold + 55;
    static constexpr auto kStartTimeout = std::chrono::milliseconds(1000);
    /// Sound that comes this much later than its pace allows stopped, unless the rest of a lump
    /// shows that it only came late.
    static constexpr int kPauseMs = 50;
    /// A stretch is taken for a pause once its hand-overs have come at the sound's pace over this
    /// long at least (the rest of a lump comes at once, or faster than the sound lasts).
    static constexpr int kSettleMs = 30;

    /// `source` null: the platform's loopback of the default output.
    explicit RtcSoundCardCapture(std::unique_ptr<qn::platform::LoopbackSource> source = nullptr);
    virtual ~RtcSoundCardCapture();
    RtcSoundCardCapture(const RtcSoundCardCapture &) = delete;
    RtcSoundCardCapture &operator=(const RtcSoundCardCapture &) = delete;

    int setTargetFormat(int rate, int channels, uint8_t flag);
    /// 0 once recording runs, or -1 within about kStartTimeout with nothing left running.
    int start();
    int stop();

    /// What readFrame tells besides the samples.
    struct FrameRead
    {
        SoundStamp stamp;
        bool taken = false; ///< the frame left the queue; otherwise it stays and comes again
    };
    /// Copies the oldest frame into `buf` (`bufBytes` large, normally SoundFrame::kCapacity).
    /// Returns 0 with frames and channels set, or -1 with frames 0 when nothing is queued. The
    /// first call ever lets frames be queued at all (sound before it is dropped).
    virtual int readFrame(uint8_t *buf, size_t bufBytes, uint32_t &frames, uint32_t &channels,
                          uint32_t prepare, FrameRead *read = nullptr);
    /// Milliseconds of the steady clock (the clock the RTP sender stamps with).
    static uint64_t steadyNowMs();
    static uint64_t steadyNowUs();

    /// Observer of the source's Lost/Restarted reports (source thread). Set before start.
    void setEventCallback(qn::platform::LoopbackSource::EventCallback cb) { m_eventCb = std::move(cb); }
    size_t queuedFrames() const;
    /// The format of the loopback packets of the current run (0/0 before any).
    qn::platform::LoopbackSource::Format deviceFormat() const;
    /// True while a resampler converts the device format (decided per run and per format).
    bool converting() const;

private:
    static constexpr int kOriginWindowMs = 2000;
    static constexpr size_t kMaxStretches = 16;

    bool onPacket(const int16_t *data, size_t frames, qn::platform::LoopbackSource::Format format,
                  bool newest);
    bool roomFor(size_t frames, qn::platform::LoopbackSource::Format format) const; // m_formatLock held
    void onHole(size_t frames);                                                     // m_formatLock held
    void onEvent(qn::platform::LoopbackSource::Event event);
    void reconfigure(qn::platform::LoopbackSource::Format format);                 // m_formatLock held
    void noteArrival(uint64_t arrivedUs, uint64_t start, uint64_t end);            // m_formatLock held
    void buildFrame(const uint8_t *bytes, uint64_t capturedUs, uint64_t position); // m_formatLock held
    void enqueue(std::unique_ptr<SoundFrame> frame);
    /// What a frame read tells; a frame `taken` settles the pause it follows. m_queueLock held.
    SoundStamp stampFor(const SoundFrame &frame, bool taken);

    std::unique_ptr<qn::platform::LoopbackSource> m_source;
    qn::platform::LoopbackSource::EventCallback m_eventCb;
    std::atomic<bool> m_readerStarted{false};

    mutable std::mutex m_queueLock;
    std::deque<std::unique_ptr<SoundFrame>> m_queue; // m_queueLock
    /// A bound on when the recording began: a hand-over's arrival less the sound up to its end
    /// (µs), with the position it ended at.
    struct Arrival
    {
        uint64_t end;
        int64_t originUs;
    };
    /// Sound that came at its normal pace from `start` on. Its arrivals are those of its last
    /// kOriginWindowMs of sound, their bounds increasing, so the front is the earliest: when the
    /// stretch's first sample was captured at the latest (older ones are let go: a sound card's
    /// clock drifts from the steady clock).
    struct Stretch
    {
        uint64_t start = 0;
        /// Since when its hand-overs have come at the sound's pace: a hand-over that places the
        /// stretch more than kPauseMs earlier than the one at that instant did (a lump coming in
        /// pieces, faster than the sound lasts) begins the span again.
        uint64_t firstArrivalUs = 0;
        int64_t firstOriginUs = 0;
        uint64_t lastArrivalUs = 0;
        std::deque<Arrival> arrivals;
        int64_t originUs() const { return arrivals.front().originUs; }
    };
    /// The current recording's stretches, oldest first: the first is the one frames are read from,
    /// the others began after it and are pauses or the first hand-overs of a lump. m_queueLock.
    std::vector<Stretch> m_stretches;
    uint64_t m_stretchSegment = 0; // m_queueLock: the recording they belong to
    uint64_t m_stretchRate = 0;    // m_queueLock: its device rate

    mutable std::mutex m_formatLock; // everything below
    const float m_gain = 1.0f;
    int m_targetRate = 48000;
    int m_targetChannels = 2;
    uint8_t m_targetFlag = 0;
    bool m_configured = false;
    qn::platform::LoopbackSource::Format m_deviceFormat;
    std::unique_ptr<AudioResample> m_resampler; // null when the device format is the target's
    std::vector<uint8_t> m_pending;             // 10 ms in the device format
    size_t m_pendingBytes = 0;
    uint64_t m_pendingCapturedUs = 0; // when the first pending sample was captured
    uint64_t m_pendingPosition = 0;   // where the first pending sample lies in the recording
    size_t m_framesPer10ms = 0;
    size_t m_bytesPerFrame = 0;
    // The recording: its number, the device frames received (and lost) in it, the sound lost since
    // the last frame built, and whether that frame is the first after a break.
    uint64_t m_segment = 0;
    uint64_t m_position = 0;
    uint64_t m_lostFrames = 0;
    bool m_breakPending = false;
};

} // namespace webrtc
