/*
 * Queues PCM from a producer and hands it to the audio device whenever the device pulls through
 * readPlayout. write() appends under m_lock and cuts the oldest bytes beyond m_maxBytes.
 * readPlayout copies from the front of the queue. After m_idleBytes of empty pulls it returns
 * kNothingToPlay and marks the output idle, and the next write that adds sound restarts the
 * playout outside the lock.
 */
#include "platform/pulse/PcmOutput.h"
#include "platform/pulse/PulseConnection.h"

#include <algorithm>

namespace qn::platform {

// Limits are in bytes: 48000 Hz stereo with 200 ms gives 48000*2*2*200/1000 = 38400 bytes at most.
PcmOutput::PcmOutput(int rate, int channels, int maxQueuedMs, std::string server)
    : m_rate(rate)
    , m_channels(channels)
    , m_maxBytes(size_t(rate) * size_t(channels) * 2 * size_t(maxQueuedMs) / 1000)
    , m_idleBytes(size_t(rate) * size_t(channels) * 2 * size_t(kIdleAfterMs) / 1000)
    , m_device(createAudioDevice(0, server))
{}

PcmOutput::~PcmOutput()
{
    close();
}

bool PcmOutput::open()
{
    if (m_device->playing())
        return true;
    {
        // Nothing written yet: the playout idles from its first request until sound comes.
        std::lock_guard<std::mutex> g(m_lock);
        // Starting the silence count at the threshold makes the first empty pull go idle at once,
        // instead of playing a second of silence first.
        m_silentBytes = m_idleBytes;
        m_idle = false;
    }
    m_device->attachTransport(this);
    m_device->setStereoPlayout(m_channels == 2);
    if (m_device->init() != 0 || m_device->setPlayoutDevice(AudioDevice::kDefaultDevice) != 0 ||
        m_device->initPlayout() != 0 || m_device->startPlayout() != 0) {
        qCWarning(lcPulse) << "no audio output";
        m_device->terminate();
        return false;
    }
    // m_deviceRate and m_deviceChannels were filled in through the transport's setPlayoutRate and
    // setPlayoutChannels.
    if (m_deviceRate != m_rate || m_deviceChannels != m_channels) {
        // The device was asked for another format than ours: play nothing rather than noise.
        qCWarning(lcPulse) << "audio output format" << m_deviceRate << m_deviceChannels << "unsupported";
        m_device->terminate();
        return false;
    }
    return true;
}

void PcmOutput::close()
{
    m_device->terminate();
    std::lock_guard<std::mutex> g(m_lock);
    m_queue.clear();
}

bool PcmOutput::isOpen() const
{
    return m_device->playing();
}

size_t PcmOutput::write(const uint8_t *data, size_t bytes)
{
    if (!data)
        return 0;
    const size_t frameBytes = size_t(m_channels) * 2;
    // Partial frames are cut off: at 4 bytes a stereo frame, a 10-byte write queues 8.
    bytes -= bytes % frameBytes;
    std::unique_lock<std::mutex> g(m_lock);
    size_t dropped = 0;
    if (bytes > m_maxBytes) { // keep the newest part of an oversized write
        dropped += bytes - m_maxBytes;
        data += bytes - m_maxBytes;
        bytes = m_maxBytes;
    }
    // The front is dropped to keep the newest sound: with a 38400 cap, 38000 queued and 1000
    // written, the oldest 600 go.
    if (m_queue.size() + bytes > m_maxBytes) {
        const size_t drop = m_queue.size() + bytes - m_maxBytes;
        m_queue.erase(m_queue.begin(), m_queue.begin() + std::ptrdiff_t(drop));
        dropped += drop;
    }
    m_queue.insert(m_queue.end(), data, data + bytes);
    // Only a write that adds sound to an idle output resumes it. The flag is cleared before
    // unlocking, so a single write restarts the device.
    const bool resume = m_idle && bytes > 0;
    m_idle = m_idle && !resume;
    g.unlock();
    // Not under m_lock: the device takes its own lock first (see the lock order).
    if (resume && m_device->startPlayout() != 0) {
        qCDebug(lcPulse) << "audio output does not resume; the next sound tries again";
        g.lock();
        // Marked idle again so that the next write tries the restart again.
        m_idle = true;
    }
    return dropped;
}

size_t PcmOutput::queuedBytes() const
{
    std::lock_guard<std::mutex> g(m_lock);
    return m_queue.size();
}

int PcmOutput::readPlayout(uint8_t *out, size_t capacityBytes)
{
    std::lock_guard<std::mutex> g(m_lock);
    const size_t n = std::min(capacityBytes, m_queue.size());
    if (n == 0) {
        // Each empty pull adds its capacity to the silence count; once m_idleBytes is reached, the
        // device is told there is nothing to play.
        m_silentBytes += capacityBytes;
        if (m_silentBytes < m_idleBytes)
            return 0; // a gap in the sound: silence
        m_idle = true;
        return kNothingToPlay;
    }
    m_silentBytes = 0;
    std::copy_n(m_queue.begin(), n, out);
    m_queue.erase(m_queue.begin(), m_queue.begin() + std::ptrdiff_t(n));
    return int(n);
}

} // namespace qn::platform
