#pragma once

#include "platform/pulse/AudioDevice.h"

#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace qn::platform {

/// Plays pushed PCM (interleaved signed 16-bit) on the default output through an AudioDevice.
/// Blocks written faster than they play queue up to `maxQueuedMs`; beyond that the oldest queued
/// sound is dropped, so a stalled output never grows memory nor delays new sound without bound.
///
/// The output plays only while there is sound: a gap in the sound is filled with silence, but once
/// nothing was written for kIdleAfterMs (and from open() until the first write) the device's playout
/// idles, its stream released; the next write resumes it. It stays open meanwhile.
///
/// Threads: write() from any one producer thread (the decoder); open/close on the owner's thread;
/// the device's thread pulls. Lock order: device lock, then this object's queue lock.
class PcmOutput : private AudioTransport
{
public:
    static constexpr int kIdleAfterMs = 1000;

    explicit PcmOutput(int rate = 48000, int channels = 2, int maxQueuedMs = 200,
                       std::string server = std::string());
    ~PcmOutput() override;
    PcmOutput(const PcmOutput &) = delete;
    PcmOutput &operator=(const PcmOutput &) = delete;

    /// Starts playback; false when no output device can be opened.
    bool open();
    void close();
    bool isOpen() const;
    /// Queues `bytes` of sound; returns the bytes dropped to make room (0 normally).
    size_t write(const uint8_t *data, size_t bytes);
    /// Bytes waiting to be played.
    size_t queuedBytes() const;

private:
    void setRecordingRate(int) override {}
    void setRecordingChannels(int) override {}
    void setPlayoutRate(int rate) override { m_deviceRate = rate; }
    void setPlayoutChannels(int channels) override { m_deviceChannels = channels; }
    int deliverRecorded(const int16_t *, size_t) override { return 0; }
    int readPlayout(uint8_t *out, size_t capacityBytes) override;

    const int m_rate;
    const int m_channels;
    const size_t m_maxBytes;
    const size_t m_idleBytes; // silence played before the playout idles
    std::unique_ptr<AudioDevice> m_device;
    int m_deviceRate = 0;     // device thread
    int m_deviceChannels = 0; // device thread
    mutable std::mutex m_lock;
    std::deque<uint8_t> m_queue; // m_lock
    size_t m_silentBytes = 0;    // m_lock: silence played since the last sound
    bool m_idle = false;         // m_lock: the device was told there is nothing to play
};

} // namespace qn::platform
