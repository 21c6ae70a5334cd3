#pragma once

#include "platform/pulse/LoopbackSource.h"

#include <deque>
#include <vector>

// A packet source driven by the test: packets and events are delivered synchronously on the
// test's thread, in the sizes the test chooses. Like a sound server, it keeps the packets the
// capture does not take and offers them again, oldest first, with the next push or offer().
class FakeLoopbackSource : public qn::platform::LoopbackSource
{
public:
    void setPacketCallback(PacketCallback cb) override { m_packet = std::move(cb); }
    void setEventCallback(EventCallback cb) override { m_event = std::move(cb); }
    int start(std::chrono::milliseconds) override
    {
        if (startResult == 0)
            running = true;
        ++starts;
        return startResult;
    }
    void stop() override { running = false; }
    Format format() const override { return fmt; }

    /// A packet of `frames` frames; `data` null is a hole.
    void push(const int16_t *data, size_t frames)
    {
        m_held.push_back(
            {data ? std::vector<int16_t>(data, data + frames * size_t(fmt.channels)) : std::vector<int16_t>(),
             frames, data == nullptr});
        offer();
    }
    void push(const std::vector<int16_t> &data) { push(data.data(), data.size() / size_t(fmt.channels)); }
    /// Offers what is held again; the last packet held is the newest.
    void offer()
    {
        while (!m_held.empty()) {
            const Held &h = m_held.front();
            if (!m_packet(h.hole ? nullptr : h.data.data(), h.frames, fmt, m_held.size() == 1) && !h.hole)
                return;
            m_held.pop_front();
        }
    }
    size_t held() const { return m_held.size(); }
    void emitEvent(Event e) { m_event(e); }

    Format fmt{48000, 2};
    int startResult = 0;
    bool running = false;
    int starts = 0;

private:
    struct Held
    {
        std::vector<int16_t> data;
        size_t frames;
        bool hole;
    };
    PacketCallback m_packet;
    EventCallback m_event;
    std::deque<Held> m_held;
};
