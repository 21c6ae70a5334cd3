/*
 * Pulls 10 ms PCM blocks from an AudioCapture on the task timer and hands them to the callback.
 * The constructor starts the timer and sizes one block buffer. start() starts the capture, then
 * registers a 10 ms task. Each tick reads up to kMaxBlocksPerTick whole blocks, and stop() stops
 * the capture before removing the task.
 */
#include "QnScreenShare/audio/QnAudioCaptrue.h"

#include <cstring>

QnAudioCaptrue::QnAudioCaptrue(std::unique_ptr<AudioCapture> capture, TaskTimer &timer)
    : m_timer(timer), m_capture(capture ? std::move(capture) : std::make_unique<AudioCapture>(nullptr, timer))
{
    m_timer.start();
    // One 10 ms block: 48000 / 100 = 480 frames × 2 channels × 2 bytes = 1920 bytes.
    m_block.assign(size_t(m_capture->sampleRate() / 100 * m_capture->channels() * 2), 0);
}

QnAudioCaptrue::~QnAudioCaptrue()
{
    stop();
}

void QnAudioCaptrue::setPcmCallback(PcmCaptureCallback callback)
{
    std::lock_guard<std::mutex> g(m_callbackLock);
    m_pcmCallback = std::move(callback);
}

bool QnAudioCaptrue::start(bool withMic, int micIndex)
{
    if (m_running)
        return true;
    // Set before the capture starts, so stop() still undoes a start whose capture failed.
    m_running = true;
    const bool ok = m_capture->start(kFifoBytes, withMic, micIndex);
    // Registered after the capture's own task: with the higher id it runs after it in a pass.
    m_taskId = m_timer.addTask(this, 10);
    return ok;
}

void QnAudioCaptrue::stop()
{
    if (!m_running)
        return;
    m_running = false;
    m_capture->stop();
    m_timer.removeTask(m_taskId);
}

void QnAudioCaptrue::tick(int taskId)
{
    if (taskId != m_taskId)
        return;
    const int frames = m_capture->sampleRate() / 100;
    for (int i = 0; i < kMaxBlocksPerTick; ++i) {
        std::memset(m_block.data(), 0, m_block.size());
        // A short read returns 0 and consumes nothing, so the remainder waits for the next tick.
        if (m_capture->read(m_block.data(), frames, &m_blockStamp) != frames)
            return;
        std::lock_guard<std::mutex> g(m_callbackLock);
        if (m_pcmCallback)
            m_pcmCallback(m_block.data(), unsigned(frames), m_capture->channels(), m_capture->sampleRate());
    }
}
