#pragma once

#include "platform/rtp/QnRtpRtcp.h"
#include "platform/rtp/Rtcp.h"
#include "platform/rtp/RtpH264.h"
#include "platform/rtp/RtpOpus.h"

#include <deque>
#include <memory>
#include <mutex>
#include <string>

namespace qnrtp {

enum class PayloadKind { H264, Opus };

/// Sending endpoint: packetises frames into RTP, sends RTCP sender reports every few seconds,
/// reads the peer's receiver reports and honours its key frame requests (PLI, FIR) through the
/// key frame handler. sendData runs on the producing thread, incomingPacket on the receive
/// thread; both take m_lock.
///
/// Media clocks: both count from the capture instant of the stream's first packet. A video
/// picture is stamped with its capture instant, and every sender report states that one mapping
/// (the first packet's RTP timestamp at its capture instant). Sound is stamped by the samples sent
/// (RFC 3550 section 5.1): each packet's timestamp is the previous one plus the previous packet's
/// samples, so it never steps back however unevenly the capture instants come, and a late capture
/// stamp moves nothing. Its reports map the timestamps to when the sound was captured: they
/// start from the first packet and follow the sound card's clock as it drifts from the capture
/// clock (a card runs some parts per million fast or slow), never faster than a tick a packet.
/// The media clock moves on, in whole packets and with the marker bit opening the new talkspurt
/// (on the first packet sent after the move), only where sound was lost or stopped:
/// - by the sound its producer says was lost before a packet (QnSoundGap::samples);
/// - up to the packet's capture stamp after a break the producer could not count
///   (QnSoundGap::unknown: the recording restarted, or stopped and came again), or when the stamp
///   lies more than kPauseMs ahead (nothing is handed over that late: the sound stopped);
/// - by the least lead of the stamps over the mapping across the last kLeadWindowPackets
///   packets, when even that exceeds a packet (sound lost unannounced): a capture stamp is never
///   earlier than its sound, so the earliest are the true ones.
/// A packet captured a packet or more before the clock's position is not sent (the same sound
/// handed over again).
class RtpSender : public QnRtpRtcp
{
public:
    static constexpr int kReportIntervalMs = 3000;
    static constexpr int kPauseMs = 100;
    static constexpr size_t kLeadWindowPackets = 50;

    explicit RtpSender(PayloadKind kind);
    using QnRtpRtcp::sendData;

    void setStreamId(uint32_t id) override;
    void setPayloadType(uint8_t payloadType) override;
    QnRtpStats stats() const override;
    void setTransport(QnRtpTransport *rtp, QnRtpTransport *rtcp, QnRtpFrameCb *frameCb) override;
    void stop() override;
    int sendData(const uint8_t *data, int length, uint64_t timeMs, const QnSoundGap &gap) override;
    int incomingPacket(const uint8_t *data, int length) override;
    void setKeyframeRequestHandler(std::function<void()> handler) override;

private:
    uint32_t videoTimestampFor(uint64_t timeMs);
    /// False when the packet is not to be sent: its sound lies behind the media clock.
    bool audioTimestampFor(const uint8_t *data, int length, uint64_t timeMs, const QnSoundGap &gap,
                           uint32_t &timestamp, bool &marker);
    /// Moves the sound's media clock on by `ticks` rounded to whole packets of `samples`; returns
    /// the ticks moved (0 when that rounds to nothing).
    int64_t moveAudioClock(int64_t ticks, int64_t samples, const char *why);
    bool sendPayload(const uint8_t *payload, int size, bool marker, uint32_t timestamp);
    void sendReport(uint64_t nowMs);

    mutable std::mutex m_lock;
    const PayloadKind m_kind;
    const uint32_t m_clock;
    QnRtpTransport *m_rtp = nullptr;
    QnRtpTransport *m_rtcp = nullptr;
    uint32_t m_streamId = 0;
    uint8_t m_payloadType = 0;
    uint32_t m_ssrc;
    uint16_t m_seq;
    uint32_t m_timestampBase;
    bool m_started = false;
    uint64_t m_firstMs = 0;
    // Sound: the media clock, in ticks since the first packet (captured at m_firstMs).
    uint64_t m_audioTicks = 0;
    uint64_t m_audioSkipped = 0; // packets not sent since the last one sent
    bool m_markNext = false;     // sound: the clock moved; the next packet sent carries the marker
    std::deque<int64_t> m_leads; // stamps ahead of the mapping (ticks), of the last packets sent
    int64_t m_cardOffset = 0;    // sound: the card's clock against the capture clock (ticks)
    bool m_reportSent = false;
    uint64_t m_lastReportMs = 0;
    std::function<void()> m_keyframeHandler;
    bool m_keyframeRequested = false;
    uint64_t m_lastKeyframeRequestMs = 0;
    bool m_haveFirSeq = false;
    uint8_t m_lastFirSeq = 0;
    QnRtpStats m_stats;
};

/// Receiving endpoint: accepts one payload type and one SSRC (the first seen; another one only
/// after the current has been silent for kSsrcTimeoutMs), reorders, drops duplicates, hands on
/// frames to the frame callback on the receive thread (with m_lock held: the callback must not
/// call back into this endpoint), and answers with RTCP receiver reports. A video picture that
/// was lost or arrived damaged makes it send a Picture Loss Indication (with a receiver report,
/// as a compound packet), at most one per kPliIntervalMs.
class RtpReceiver : public QnRtpRtcp
{
public:
    static constexpr int kReportIntervalMs = 3000;
    static constexpr int kSsrcTimeoutMs = 1500;
    static constexpr int kPliIntervalMs = 500;

    explicit RtpReceiver(PayloadKind kind);

    void setStreamId(uint32_t id) override;
    void setPayloadType(uint8_t payloadType) override;
    QnRtpStats stats() const override;
    void setTransport(QnRtpTransport *rtp, QnRtpTransport *rtcp, QnRtpFrameCb *frameCb) override;
    void stop() override;
    using QnRtpRtcp::sendData;
    int sendData(const uint8_t *data, int length, uint64_t timeMs, const QnSoundGap &gap) override;
    int incomingPacket(const uint8_t *data, int length) override;

private:
    void deliver(const uint8_t *data, int size, uint32_t rtpTimestamp, bool damaged);
    void lockSource(uint32_t ssrc, uint16_t seq);
    void updateStatistics(uint16_t seq, uint32_t rtpTimestamp, uint64_t nowUs);
    RtcpReportBlock reportBlock(uint64_t nowMs);
    void sendReport(uint64_t nowMs);
    void sendPictureLoss(uint64_t nowMs);

    mutable std::mutex m_lock;
    const uint32_t m_clock;
    QnRtpTransport *m_rtp = nullptr;
    QnRtpTransport *m_rtcp = nullptr;
    QnRtpFrameCb *m_frameCb = nullptr;
    uint8_t m_payloadType = 0;
    uint32_t m_ssrc;
    std::unique_ptr<H264Depacketizer> m_h264;
    std::unique_ptr<OpusDepacketizer> m_opus;

    bool m_locked = false;
    uint32_t m_remoteSsrc = 0;
    uint64_t m_lastRemoteMs = 0;
    // Reception statistics of the locked source (RFC 3550 appendix A.1 and A.8).
    uint16_t m_maxSeq = 0;
    uint32_t m_cycles = 0;
    uint32_t m_baseSeq = 0;
    uint32_t m_received = 0;
    uint32_t m_expectedPrior = 0;
    uint32_t m_receivedPrior = 0;
    int64_t m_lastTransit = 0;
    bool m_haveTransit = false;
    double m_jitter = 0;
    uint32_t m_lastSr = 0;
    uint64_t m_lastSrArrivalMs = 0;
    uint64_t m_lastReportMs = 0;
    bool m_pliSent = false;
    uint64_t m_lastPliMs = 0;
    // Media time of delivered frames.
    bool m_haveTimestamp = false;
    uint32_t m_lastRawTimestamp = 0;
    int64_t m_extendedTimestamp = 0;
    QnRtpStats m_stats;
};

} // namespace qnrtp
