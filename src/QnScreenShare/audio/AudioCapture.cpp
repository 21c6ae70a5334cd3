/*
 * Captures system sound from a loopback device, mixes in a microphone when one was opened, and
 * fills a byte FIFO that a consumer drains with read. start registers a timer task whose tick
 * pulls frames and hands them to writeFifo. Each write also records a mark pairing the FIFO write
 * offset with the block's capture stamp. read uses these marks to report a capture time and the
 * gaps for the bytes it took. m_marksLock guards the marks and byte counters that writeFifo and
 * read both touch.
 */
#include "QnScreenShare/audio/AudioCapture.h"

#include "QnScreenShare/audio/AudioMix.h"

#include <QLoggingCategory>

#include <algorithm>
#include <cstring>

Q_LOGGING_CATEGORY(lcAudioCapture, "qn.audio.capture")

AudioCapture::AudioCapture(std::unique_ptr<webrtc::RtcSoundCardCapture> loopback, TaskTimer &timer,
                           DeviceFactory micFactory)
    : m_timer(timer)
    , m_micFactory(std::move(micFactory))
    , m_loopback(loopback ? std::move(loopback) : std::make_unique<webrtc::RtcSoundCardCapture>())
{
    // The timer runs from construction; capture work is attached to it only by start.
    m_timer.start();
}

AudioCapture::~AudioCapture()
{
    // stop removes the task first, so tick cannot run while the microphone is torn down below.
    stop();
    if (m_micDevice) {
        m_micDevice->stopRecording();
        m_micDevice->terminate();
    }
}

bool AudioCapture::start(unsigned bufBytes, bool withMic, int micIndex)
{
    // A second start while running keeps the first run's buffers, so bufBytes and withMic are
    // ignored.
    if (m_running)
        return true;
    // The tick is not registered here, so nothing reads these while they are replaced.
    m_micBuffer.assign(bufBytes, 0);
    m_loopbackBuffer.assign(bufBytes, 0);
    m_mixBuffer.assign(bufBytes, 0);
    m_loopback->setTargetFormat(m_sampleRate, m_channels, 1);
    if (withMic)
        openMicrophone(micIndex);
    m_fifo = std::make_unique<PcmByteFifo>(bufBytes);
    {
        std::lock_guard<std::mutex> g(m_marksLock);
        m_marks.clear();
        m_written = m_read = 0;
        m_unwritten = QnSoundGap();
    }
    if (m_loopback->start() != 0) {
        qCCritical(lcAudioCapture) << "audio capture cannot start: no system sound";
        return false;
    }
    // The task is registered only after the loopback starts, so a failed start leaves tick never
    // called.
    m_taskId = m_timer.addTask(this, 10);
    m_running = true;
    return true;
}

void AudioCapture::stop()
{
    if (!m_running)
        return;
    m_timer.removeTask(m_taskId);
    m_loopback->stop();
    if (m_micDevice)
        m_micDevice->stopRecording();
    m_running = false;
}

void AudioCapture::openMicrophone(int micIndex)
{
    // A device opened by an earlier run is reused rather than opened again.
    if (!m_micDevice) {
        // The sink is made even when no device comes back. tick mixes only when both exist, so a
        // null device means loopback-only capture.
        m_micDevice = m_micFactory ? m_micFactory() : qn::platform::createAudioDevice(100);
        m_micSink = std::make_unique<MicrophoneSink>();
        if (!m_micDevice)
            return;
        m_micDevice->init();
    }
    m_micDevice->setRecordingDevice(micIndex);
    m_micDevice->attachTransport(m_micSink.get());
    bool available = false;
    m_micDevice->recordingIsAvailable(available);
    m_micDevice->initRecording();
    if (m_micDevice->startRecording() != 0 || !m_micDevice->recording())
        qCWarning(lcAudioCapture) << "microphone" << micIndex << "does not record";
}

void AudioCapture::writeFifo(const uint8_t *data, size_t bytes, const webrtc::SoundStamp &stamp)
{
    // The FIFO may take fewer bytes than offered. With 4-byte frames, 1920 offered and 1280 taken
    // leaves 160 frames, which are carried as a gap to the next block's mark.
    const size_t taken = m_fifo->write(data, bytes);
    const size_t frameBytes = size_t(m_channels) * size_t(m_bitsPerSample / 8);
    std::lock_guard<std::mutex> g(m_marksLock);
    webrtc::SoundStamp s = stamp;
    // Gaps left by earlier blocks are added to this block's stamp, so the reader learns of them at
    // this mark.
    s.gap += m_unwritten;
    if (taken == 0) {
        // Nothing fitted: this block is lost as well, and the next one written says so.
        m_unwritten = s.gap;
        m_unwritten += QnSoundGap{uint32_t(bytes / frameBytes), false};
        qCDebug(lcAudioCapture) << "the sound buffer is full: a frame left out";
        return;
    }
    m_unwritten = QnSoundGap{uint32_t((bytes - taken) / frameBytes), false};
    // Marks are in increasing write offset; past kMaxMarks the oldest are dropped.
    m_marks.push_back({m_written, s});
    while (m_marks.size() > kMaxMarks)
        m_marks.pop_front();
    m_written += taken;
}

bool AudioCapture::takeFrame(bool withMic)
{
    uint32_t frames = 0;
    uint32_t channels = 0;
    webrtc::RtcSoundCardCapture::FrameRead got;
    m_loopback->readFrame(m_loopbackBuffer.data(), m_loopbackBuffer.size(), frames, channels, 1, &got);
    // A frame that stays queued has been, or will be, passed on when it leaves the queue.
    if (!got.taken)
        frames = 0;
    // Samples are taken as 2 bytes each, and the count is capped at the buffer: 480 stereo frames
    // give 1920 bytes.
    const size_t loopBytes = std::min<size_t>(size_t(frames) * channels * 2, m_loopbackBuffer.size());
    if (!withMic) {
        if (frames && channels)
            writeFifo(m_loopbackBuffer.data(), loopBytes, got.stamp);
        return frames && channels;
    }
    const int m = m_micSink->readChunk(m_micBuffer.data(), m_micBuffer.size());
    // Microphone alone when the loopback gave nothing; its time is now minus 10 ms, with no gap.
    if (m > 0 && frames == 0) {
        webrtc::SoundStamp mic;
        mic.captureMs = webrtc::RtcSoundCardCapture::steadyNowMs() - 10;
        writeFifo(m_micBuffer.data(), size_t(m), mic);
    } else if (m > 0) {
        // A short microphone chunk mixes as silence past its end.
        if (size_t(m) < loopBytes)
            std::memset(m_micBuffer.data() + m, 0, loopBytes - size_t(m));
        // Only loopBytes of the mix are written, so microphone bytes past the loopback frame's
        // length are dropped.
        const int16_t *inputs[2] = {reinterpret_cast<const int16_t *>(m_loopbackBuffer.data()),
                                    reinterpret_cast<const int16_t *>(m_micBuffer.data())};
        mixPcm16(inputs, 2, loopBytes / 2, reinterpret_cast<int16_t *>(m_mixBuffer.data()));
        writeFifo(m_mixBuffer.data(), loopBytes, got.stamp);
    } else if (frames > 0) {
        writeFifo(m_loopbackBuffer.data(), loopBytes, got.stamp);
    }
    // The result follows the loopback alone, so tick stops pulling once the loopback is empty,
    // even if the microphone had data.
    return frames > 0;
}

void AudioCapture::tick(int)
{
    const bool withMic = m_micDevice && m_micSink;
    // One frame a tick; a second while the queue still stands at its level after the first.
    if (!takeFrame(withMic))
        return;
    // Extra frames are loopback only, up to kMaxFramesPerTick in all.
    for (int i = 1; i < kMaxFramesPerTick; ++i) {
        if (m_loopback->queuedFrames() < webrtc::RtcSoundCardCapture::kReadThreshold || !takeFrame(false))
            return;
    }
}

int AudioCapture::read(uint8_t *out, int frames, webrtc::SoundStamp *stamp)
{
    if (stamp)
        *stamp = webrtc::SoundStamp();
    if (!m_fifo || frames <= 0)
        return 0;
    const size_t bytes = size_t(frames) * size_t(m_bitsPerSample / 8) * size_t(m_channels);
    // All or nothing: when the FIFO holds too few bytes, nothing is read and the counters stay
    // put.
    if (!m_fifo->readExact(out, bytes))
        return 0;
    std::lock_guard<std::mutex> g(m_marksLock);
    const uint64_t at = m_read;
    m_read += bytes;
    const Mark *mark = nullptr;
    // mark ends as the last block starting at or before the read start. Gaps are summed from marks
    // that start inside the range just read.
    for (const Mark &k : m_marks) {
        if (k.position <= at)
            mark = &k;
        // What the capture said of a block starting among the bytes read goes with them.
        if (stamp && k.position >= at && k.position < m_read)
            stamp->gap += k.stamp.gap;
    }
    if (stamp && mark && mark->stamp.captureMs) {
        const uint64_t bytesPerMs =
            uint64_t(m_sampleRate / 1000) * uint64_t(m_bitsPerSample / 8) * m_channels;
        // At 48000 Hz with 16-bit stereo, that is 192 bytes per ms, so a read starting 3840 bytes
        // past its mark is stamped 20 ms later. Below 1000 Hz, bytesPerMs is 0 and no offset is
        // added.
        stamp->captureMs = mark->stamp.captureMs + (bytesPerMs ? (at - mark->position) / bytesPerMs : 0);
    }
    // Marks wholly behind the read position are no longer needed (keep the one covering it).
    while (m_marks.size() > 1 && m_marks[1].position <= m_read)
        m_marks.pop_front();
    return frames;
}
