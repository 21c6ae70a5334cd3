#pragma once

#include "bench/audio/ToneJudge.h"

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

/// Receives on loopback on our four ports and on ffmpeg's one until destroyed, and keeps the two
/// sound streams' RTP packets with their arrival instants; the rest is drained.
class RtpListener
{
public:
    RtpListener() = default;
    ~RtpListener();
    RtpListener(const RtpListener &) = delete;
    RtpListener &operator=(const RtpListener &) = delete;

    /// Our RTP/RTCP ports ourBase..ourBase+3 (sound on ourBase+2) and ffmpeg's RTP port.
    bool open(int ourBase, int ffmpegPort);
    /// Our sound packets or ffmpeg's that arrived until `untilMs` (steady ms).
    std::vector<ToneJudge::Packet> take(bool ours, uint64_t untilMs);

private:
    void run();

    std::vector<int> m_fds;
    std::atomic<bool> m_running{true};
    std::thread m_thread;
    std::mutex m_lock;
    std::vector<ToneJudge::Packet> m_ours, m_ffmpeg; // m_lock
};
