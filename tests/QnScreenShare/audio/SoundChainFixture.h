#pragma once

// The sender's sound path over a fake loopback, for the audio tests: a ramp to hand over (its
// samples say where they lie), the loopback capture made over a FakeLoopbackSource, a pacer that
// hands the ramp over in real time, and the front driven pass by pass. Header only.

#include "tests/QnScreenShare/audio/FakeLoopbackSource.h"

#include "QnScreenShare/audio/AudioCapture.h"
#include "QnScreenShare/audio/QnAudioCaptrue.h"
#include "QnScreenShare/audio/RtcSoundCardCapture.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

namespace sound_chain {

using qn::platform::LoopbackSource;
using webrtc::RtcSoundCardCapture;

// Stereo ramp: left carries the running frame number, right its negation (mod 2^15).
inline std::vector<int16_t> ramp(size_t frames, size_t &next)
{
    std::vector<int16_t> out(frames * 2);
    for (size_t i = 0; i < frames; ++i, ++next) {
        out[2 * i] = int16_t(next % 32000);
        out[2 * i + 1] = int16_t(-int(next % 32000));
    }
    return out;
}

struct Loopback
{
    FakeLoopbackSource *fake;
    std::unique_ptr<RtcSoundCardCapture> capture;
};

inline Loopback makeLoopback(LoopbackSource::Format fmt = {48000, 2})
{
    auto src = std::make_unique<FakeLoopbackSource>();
    src->fmt = fmt;
    Loopback l{src.get(), nullptr};
    l.capture = std::make_unique<RtcSoundCardCapture>(std::move(src));
    return l;
}

/// Hands a ramp to a fake loopback source in real time, as a sound card does: each packet once
/// its last sample has been captured (sample s at t0 + s / 48 kHz), or later by the packet's
/// lateness; the steady clock is read around each hand-over.
class Pacer
{
public:
    explicit Pacer(FakeLoopbackSource &fake) : m_fake(fake), m_t0(RtcSoundCardCapture::steadyNowUs() + 20000)
    {}

    void push(size_t frames, int lateMs)
    {
        const auto packet = ramp(frames, m_next);
        const uint64_t due = truthUs(m_next) + uint64_t(lateMs) * 1000;
        std::this_thread::sleep_until(std::chrono::steady_clock::time_point(std::chrono::microseconds(due)));
        const uint64_t from = RtcSoundCardCapture::steadyNowUs();
        m_fake.push(packet);
        m_pushed.push_back({m_next, from, RtcSoundCardCapture::steadyNowUs()});
    }
    size_t next() const { return m_next; }
    size_t handed() const { return m_pushed.size(); }
    /// When sample `s` was captured.
    uint64_t truthUs(size_t s) const { return m_t0 + uint64_t(s) * 1000000 / 48000; }
    /// The earliest that the first `handed` hand-overs tell for sample `s`: every sample of a packet
    /// had been captured when it was handed over, and those before it as much earlier as they lie
    /// ahead of it. Only the hand-overs of the capture's window count (two seconds of sound).
    uint64_t boundUs(size_t s, size_t handed) const
    {
        uint64_t best = UINT64_MAX;
        const size_t last = m_pushed[handed - 1].end;
        for (size_t j = 0; j < handed; ++j) {
            if (m_pushed[j].end + 96000 < last || m_pushed[j].end <= s)
                continue;
            best = std::min(best, m_pushed[j].to - uint64_t(m_pushed[j].end - s) * 1000000 / 48000);
        }
        return best;
    }

private:
    struct Pushed
    {
        size_t end;
        uint64_t from, to;
    };
    FakeLoopbackSource &m_fake;
    const uint64_t m_t0;
    size_t m_next = 0;
    std::vector<Pushed> m_pushed;
};

/// The sender's sound front over a fake loopback, with the timer driven by hand: each pass runs
/// the capture's tick and then the front's, as one timer pass does. Keeps every block delivered
/// with what the capture said of it.
struct Front
{
    struct Block
    {
        int16_t firstLeft; ///< the ramp's value at the block's first sample
        webrtc::SoundStamp stamp;
    };

    TaskTimer timer;
    FakeLoopbackSource *fake = nullptr;
    AudioCapture *cap = nullptr;
    std::unique_ptr<QnAudioCaptrue> front;
    std::vector<Block> got;
    size_t next = 0; // the ramp's next frame

    Front()
    {
        auto l = makeLoopback();
        fake = l.fake;
        auto capture = std::make_unique<AudioCapture>(std::move(l.capture), timer);
        cap = capture.get();
        front = std::make_unique<QnAudioCaptrue>(std::move(capture), timer);
        timer.stop();
        front->start(false, 0);
        front->setPcmCallback([this](const uint8_t *pcm, unsigned, int, int) {
            got.push_back({reinterpret_cast<const int16_t *>(pcm)[0], front->blockStamp()});
        });
        pass(); // the first read lets loopback frames queue
    }
    ~Front()
    {
        if (front) // it may have been handed to a sender
            front->stop();
    }
    void push(size_t frames = 480) { fake->push(ramp(frames, next)); }
    void pass()
    {
        cap->tick(cap->taskId());
        front->tick(front->taskId());
    }
    /// Pushes the 15 frames of the queue's level and passes once: frame 0 is delivered.
    void fill()
    {
        for (int i = 0; i < 15; ++i)
            push();
        pass();
    }
};

} // namespace sound_chain
