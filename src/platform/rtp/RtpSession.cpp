/*
 * Implements the sender and receiver endpoints returned by the library's factory functions. A
 * sender stamps each frame with an RTP timestamp: video from elapsed capture time, and Opus from a
 * media clock of counted samples that moves forward over gaps and follows the card's drift. It
 * then sends each payload behind an RTP header and sends a sender report from sendData at most
 * every kReportIntervalMs. A receiver filters by payload type and SSRC, keeps loss and jitter
 * statistics, passes payloads through a depacketizer to the frame callback, and sends receiver
 * reports and PLIs. Each public call takes the endpoint's own mutex.
 */
#include "platform/rtp/RtpSession.h"

#include "platform/rtp/Rtcp.h"
#include "platform/rtp/RtpPacket.h"
#include "platform/rtp/internal/RtpLog.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>

Q_LOGGING_CATEGORY(lcRtp, "qn.rtp")

namespace qnrtp {
namespace {

std::string cnameFor(uint32_t ssrc)
{
    char text[24];
    // %08x always gives eight hex digits, so the name is 11 characters and fits the 24-byte
    // buffer.
    std::snprintf(text, sizeof text, "qn-%08x", ssrc);
    return text;
}

uint64_t steadyUs()
{
    using namespace std::chrono;
    // Microseconds on the steady clock, used for reports and jitter; only differences between
    // readings matter.
    return uint64_t(duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count());
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Sender

RtpSender::RtpSender(PayloadKind kind)
    : m_kind(kind)
    , m_clock(kind == PayloadKind::H264 ? kVideoClock : kAudioClock)
    , m_ssrc(randomU32())
    , m_seq(uint16_t(randomU32()))
    , m_timestampBase(randomU32())
{
    m_stats.ssrc = m_ssrc;
}

void RtpSender::setStreamId(uint32_t id)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_streamId = id;
}

void RtpSender::setPayloadType(uint8_t payloadType)
{
    std::lock_guard<std::mutex> guard(m_lock);
    // Only seven bits fit the header's payload type field: 0xE0 becomes 0x60.
    m_payloadType = payloadType & 0x7f;
}

QnRtpStats RtpSender::stats() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_stats;
}

void RtpSender::setTransport(QnRtpTransport *rtp, QnRtpTransport *rtcp, QnRtpFrameCb *)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_rtp = rtp;
    m_rtcp = rtcp;
}

void RtpSender::stop()
{
    std::lock_guard<std::mutex> guard(m_lock);
    // With the transports cleared under the lock, any later sendData returns -1 without sending.
    m_rtp = nullptr;
    m_rtcp = nullptr;
}

uint32_t RtpSender::videoTimestampFor(uint64_t timeMs)
{
    // The first frame's capture time becomes time zero of the stream.
    if (!m_started) {
        m_started = true;
        m_firstMs = timeMs;
    }
    // A stamp earlier than the first frame maps to the base instead of wrapping backwards.
    const uint64_t elapsed = timeMs >= m_firstMs ? timeMs - m_firstMs : 0;
    // Elapsed milliseconds become clock ticks: with a clock of 90000, 40 ms gives 3600 ticks past
    // the base.
    return m_timestampBase + uint32_t(elapsed * m_clock / 1000);
}

int64_t RtpSender::moveAudioClock(int64_t ticks, int64_t samples, const char *why)
{
    // Rounds to whole packets, with half a packet rounding up. With 960-sample packets, 1500 ticks
    // moves 1920, and 400 rounds to 0, so nothing moves and 0 is returned.
    const int64_t moved = (ticks + samples / 2) / samples * samples;
    if (moved <= 0)
        return 0;
    qCDebug(lcRtp) << "stream" << m_streamId << why << ticks * 1000 / m_clock << "ms: media clock moved by"
                   << moved * 1000 / m_clock << "ms";
    m_audioTicks += uint64_t(moved);
    ++m_stats.clockMoves;
    return moved;
}

bool RtpSender::audioTimestampFor(const uint8_t *data, int length, uint64_t timeMs, const QnSoundGap &gap,
                                  uint32_t &timestamp, bool &marker)
{
    const int carried = opusPacketSamples(data, length);
    // A packet whose sample count cannot be read from the payload counts as m_clock/100 samples,
    // which is 10 ms.
    const int64_t samples = carried > 0 ? carried : int64_t(m_clock / 100);
    // A move of the media clock opens a new talkspurt: the marker goes with the first packet sent
    // after it, which need not be the packet that made it.
    const bool first = !m_started;
    if (first) {
        m_started = true;
        m_firstMs = timeMs;
        m_markNext = true;
    } else if (gap.samples && moveAudioClock(int64_t(gap.samples), samples, "sound lost before a packet:")) {
        m_markNext = true;
    }
    // How far the packet's capture stamp lies ahead of where the reports map it, in ticks: the
    // capture clock from the first packet, less the media clock and the sound card's own offset.
    auto lead = [&] {
        // At a clock of 48000: 1000 ms after the first packet, with 47040 ticks already stamped
        // and no card offset, the lead is 960 ticks, one 20 ms packet.
        return (int64_t(timeMs) - int64_t(m_firstMs)) * int64_t(m_clock) / 1000 - int64_t(m_audioTicks) -
               m_cardOffset;
    };
    int64_t ahead = lead();
    // An announced break, or a lead beyond kPauseMs, empties the lead window and jumps the clock
    // to the capture stamp, rounded to whole packets.
    if (!first && (gap.unknown || ahead > int64_t(kPauseMs) * m_clock / 1000)) {
        // The sound broke off (the capture restarted, or nothing came for longer than a late
        // hand-over lasts): it goes on at its capture stamp, as a new talkspurt.
        m_leads.clear();
        if (moveAudioClock(ahead, samples, gap.unknown ? "sound resumed after a break," : "sound resumed"))
            m_markNext = true;
        ahead = lead();
    }
    m_stats.soundLeadUs = ahead * 1000000 / int64_t(m_clock);
    // Skips only a whole packet or more behind: with 960-sample packets a lead of -960 skips, and
    // -959 is sent.
    if (ahead <= -samples) {
        // Sound a packet before where the clock has come: the same sound handed over again.
        // Sending it would move the sound later than the reports map it.
        ++m_audioSkipped;
        ++m_stats.soundSkipped;
        return false;
    }
    // Skips are logged once, when sending resumes, rather than for every packet.
    if (m_audioSkipped) {
        qCDebug(lcRtp) << "stream" << m_streamId << "skipped" << m_audioSkipped
                       << "packets of sound captured before the media clock's position";
        m_audioSkipped = 0;
    }
    // A single stamp ahead is a late hand-over; a lead that every packet of the window shows is
    // sound lost that nobody announced. What changes slowly is the sound card's clock against
    // the capture clock: the reports follow it, a tick a packet at the most.
    m_leads.push_back(ahead);
    if (m_leads.size() > kLeadWindowPackets)
        m_leads.pop_front();
    // Decisions wait until the window is full of kLeadWindowPackets leads.
    if (m_leads.size() == kLeadWindowPackets) {
        // The smallest lead is what every packet in the window shows, so a single late hand-over
        // cannot move the clock.
        const int64_t least = *std::min_element(m_leads.begin(), m_leads.end());
        const int64_t moved =
            least > samples ? moveAudioClock(least, samples, "sound captured ahead of the media clock by")
                            : 0;
        if (moved) {
            // The sound went missing before the window began: the move stands for all of it.
            m_markNext = true;
            for (int64_t &l : m_leads)
                l -= moved;
            m_stats.soundLeadUs = m_leads.back() * 1000000 / int64_t(m_clock);
        } else if (least != 0) {
            const int64_t step = least > 0 ? 1 : -1;
            m_cardOffset += step;
            for (int64_t &l : m_leads)
                l -= step;
        }
    }
    // The packet takes the clock's current position, then advances it by its own length, so
    // consecutive packets are stamped exactly their sample counts apart.
    timestamp = m_timestampBase + uint32_t(m_audioTicks);
    m_audioTicks += uint64_t(samples);
    marker = m_markNext;
    m_markNext = false;
    return true;
}

bool RtpSender::sendPayload(const uint8_t *payload, int size, bool marker, uint32_t timestamp)
{
    uint8_t datagram[kMaxDatagram];
    // A payload too big for one datagram is refused before a sequence number is used.
    if (size + kRtpHeaderSize > kMaxDatagram)
        return false;
    writeRtpHeader(datagram, marker, m_payloadType, m_seq++, timestamp, m_ssrc);
    std::memcpy(datagram + kRtpHeaderSize, payload, size_t(size));
    if (m_rtp->sendPacket(datagram, kRtpHeaderSize + size) < 0)
        return false;
    ++m_stats.packetsSent;
    // Counts payload bytes only, without the RTP header.
    m_stats.octetsSent += uint64_t(size);
    return true;
}

int RtpSender::sendData(const uint8_t *data, int length, uint64_t timeMs, const QnSoundGap &gap)
{
    std::lock_guard<std::mutex> guard(m_lock);
    // Before setTransport or after stop() the null m_rtp makes every send return -1.
    if (!m_rtp || !data || length <= 0)
        return -1;
    bool ok = true;
    if (m_kind == PayloadKind::H264) {
        const uint32_t timestamp = videoTimestampFor(timeMs);
        // All packets of one access unit share one timestamp. The send comes before `&& ok`, so
        // after one failure the remaining packets are still sent.
        H264Packetizer::packetize(data, length, [&](const uint8_t *payload, int size, bool marker) {
            ok = sendPayload(payload, size, marker, timestamp) && ok;
        });
    } else {
        // Opus goes in a single datagram; an oversized packet is refused before it can move the
        // media clock.
        if (length + kRtpHeaderSize > kMaxDatagram)
            return -1;
        bool marker = false;
        uint32_t timestamp = 0;
        // A skipped packet leaves ok true, so sound dropped as a repeat still returns 0.
        if (audioTimestampFor(data, length, timeMs, gap, timestamp, marker))
            ok = sendPayload(data, length, marker, timestamp);
    }
    // timeMs is when the media was captured; reports map the present instant of the same clock.
    const uint64_t nowMs = steadyMs();
    // Reports go out only from sendData, so a stream that stops sending also stops reporting.
    if (!m_reportSent || nowMs - m_lastReportMs >= uint64_t(kReportIntervalMs))
        sendReport(nowMs);
    return ok ? 0 : -1;
}

void RtpSender::sendReport(uint64_t nowMs)
{
    m_reportSent = true;
    m_lastReportMs = nowMs;
    if (!m_rtcp)
        return;
    // The one mapping of the run: the first packet's timestamp at its capture instant, carried to
    // the present on the steady clock (read beside the wall clock, to the microsecond).
    RtcpSenderInfo info;
    // Time from the first capture to now. At a clock of 48000, 2.5 s maps to 120000 ticks past the
    // base, less the card offset.
    const int64_t elapsedUs = int64_t(steadyUs()) - int64_t(m_firstMs) * 1000;
    info.ntp = ntpNow();
    info.rtpTimestamp = m_timestampBase + uint32_t(elapsedUs * int64_t(m_clock) / 1000000 - m_cardOffset);
    info.packetCount = uint32_t(m_stats.packetsSent);
    info.octetCount = uint32_t(m_stats.octetsSent);
    // A sender report with SDES carrying a CNAME made from the SSRC; no report block is passed.
    const std::vector<uint8_t> report = buildRtcpReport(m_ssrc, &info, nullptr, cnameFor(m_ssrc));
    if (m_rtcp->sendPacket(report.data(), int(report.size())) >= 0)
        ++m_stats.rtcpSent;
}

void RtpSender::setKeyframeRequestHandler(std::function<void()> handler)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_keyframeHandler = std::move(handler);
}

int RtpSender::incomingPacket(const uint8_t *data, int length)
{
    // The handler is copied under the lock and called after it is released, so it may call back
    // into this endpoint.
    std::function<void()> handler;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        RtcpInfo info;
        // A sender accepts only RTCP; anything else counts as rejected.
        if (!looksLikeRtcp(data, length) || parseRtcp(data, length, info) != ParseStatus::Used) {
            ++m_stats.packetsRejected;
            return 0;
        }
        ++m_stats.rtcpReceived;
        for (const RtcpReportBlock &block : info.blocks) {
            if (block.ssrc != m_ssrc)
                continue;
            ++m_stats.reportsReceived;
            m_stats.lastFractionLost = block.fractionLost;
            qCDebug(lcRtp) << "stream" << m_streamId << "report: lost" << block.cumulativeLost << "fraction"
                           << block.fractionLost << "jitter" << block.jitter;
        }
        bool wanted = false;
        for (uint32_t media : info.pliMediaSsrcs) {
            if (media == m_ssrc) {
                ++m_stats.pliReceived;
                wanted = true;
            }
        }
        for (const RtcpFirEntry &entry : info.firEntries) {
            // A repeated sequence number is a retransmission of a request already honoured.
            if (entry.ssrc != m_ssrc || (m_haveFirSeq && entry.seq == m_lastFirSeq))
                continue;
            m_haveFirSeq = true;
            m_lastFirSeq = entry.seq;
            ++m_stats.firReceived;
            wanted = true;
        }
        const uint64_t nowMs = steadyMs();
        // Requests that come within kKeyframeRequestIntervalMs of the last one passed on are
        // counted but not forwarded.
        if (wanted && m_keyframeHandler &&
            (!m_keyframeRequested ||
             nowMs - m_lastKeyframeRequestMs >= uint64_t(kKeyframeRequestIntervalMs))) {
            m_keyframeRequested = true;
            m_lastKeyframeRequestMs = nowMs;
            ++m_stats.keyframeRequests;
            handler = m_keyframeHandler;
            qCDebug(lcRtp) << "stream" << m_streamId << "peer asks for a key frame";
        }
    }
    if (handler)
        handler();
    return 0;
}

// ---------------------------------------------------------------------------------------------
// Receiver

RtpReceiver::RtpReceiver(PayloadKind kind)
    : m_clock(kind == PayloadKind::H264 ? kVideoClock : kAudioClock), m_ssrc(randomU32())
{
    m_stats.ssrc = m_ssrc;
    // Exactly one of m_h264 and m_opus is set, which stats(), lockSource() and incomingPacket()
    // rely on.
    if (kind == PayloadKind::H264)
        m_h264 =
            std::make_unique<H264Depacketizer>([this](const uint8_t *data, int size, uint32_t ts,
                                                      bool damaged) { deliver(data, size, ts, damaged); });
    else
        m_opus = std::make_unique<OpusDepacketizer>(
            [this](const uint8_t *data, int size, uint32_t ts) { deliver(data, size, ts, false); });
}

// Receivers keep no stream id; the call is ignored.
void RtpReceiver::setStreamId(uint32_t) {}

void RtpReceiver::setPayloadType(uint8_t payloadType)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_payloadType = payloadType & 0x7f;
}

QnRtpStats RtpReceiver::stats() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    QnRtpStats stats = m_stats;
    stats.remoteSsrc = m_remoteSsrc;
    // Loss, duplicate and frame counts live in the depacketizer and are read when the snapshot is
    // taken.
    if (m_h264) {
        stats.packetsLost = m_h264->lost();
        stats.duplicates = m_h264->duplicates();
        stats.framesDelivered = m_h264->framesDelivered();
        stats.framesDropped = m_h264->framesDropped();
        stats.framesDamaged = m_h264->framesDamaged();
        stats.nalUnitsDropped = m_h264->nalUnitsDropped();
    } else {
        stats.packetsLost = m_opus->lost();
        stats.duplicates = m_opus->duplicates();
        stats.framesDelivered = m_opus->framesDelivered();
        stats.framesDropped = m_opus->framesDropped();
    }
    return stats;
}

void RtpReceiver::setTransport(QnRtpTransport *rtp, QnRtpTransport *rtcp, QnRtpFrameCb *frameCb)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_rtp = rtp;
    m_rtcp = rtcp;
    m_frameCb = frameCb;
}

void RtpReceiver::stop()
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_rtp = nullptr;
    m_rtcp = nullptr;
    m_frameCb = nullptr;
}

// Receivers never send media.
int RtpReceiver::sendData(const uint8_t *, int, uint64_t, const QnSoundGap &)
{
    return -1;
}

void RtpReceiver::deliver(const uint8_t *data, int size, uint32_t rtpTimestamp, bool damaged)
{
    // The first frame after a source lock is time zero.
    if (!m_haveTimestamp) {
        m_haveTimestamp = true;
        m_extendedTimestamp = 0;
    } else {
        // A signed 32-bit difference unwraps the timestamp: going from 0xFFFFFF00 to 0x00000100
        // adds 512, and an older frame subtracts.
        m_extendedTimestamp += int32_t(rtpTimestamp - m_lastRawTimestamp);
    }
    m_lastRawTimestamp = rtpTimestamp;
    // The timestamp is tracked even without a callback, so the extended time stays continuous when
    // one is attached later.
    if (!m_frameCb)
        return;
    // At a clock of 48000, 96000 ticks since the first frame gives 2000 ms.
    const int64_t timeMs = m_extendedTimestamp * 1000 / int64_t(m_clock);
    if (damaged)
        m_frameCb->onDamagedFrame(data, size, timeMs, rtpTimestamp);
    else
        m_frameCb->onFrame(data, size, timeMs, rtpTimestamp);
}

void RtpReceiver::lockSource(uint32_t ssrc, uint16_t seq)
{
    // A new SSRC resets the loss, jitter, report and timestamp references as well as the
    // depacketizer.
    if (m_locked)
        qCInfo(lcRtp) << "receiver switches from SSRC" << Qt::hex << m_remoteSsrc << "to" << ssrc;
    m_locked = true;
    m_remoteSsrc = ssrc;
    m_maxSeq = seq;
    m_baseSeq = seq;
    m_cycles = 0;
    m_received = 0;
    m_expectedPrior = 0;
    m_receivedPrior = 0;
    m_haveTransit = false;
    m_jitter = 0;
    m_lastSr = 0;
    m_pliSent = false;
    m_haveTimestamp = false;
    if (m_h264)
        m_h264->reset();
    else
        m_opus->reset();
}

void RtpReceiver::updateStatistics(uint16_t seq, uint32_t rtpTimestamp, uint64_t nowUs)
{
    // Modular difference: a forward step under 3000 becomes the new highest sequence, and a raw
    // value below the old maximum means a wrap. For example, 65535 then 2 gives a delta of 3 and
    // adds one cycle, while older packets leave the maximum alone.
    const uint16_t delta = uint16_t(seq - m_maxSeq);
    if (delta < 3000) {
        if (seq < m_maxSeq)
            m_cycles += 65536;
        m_maxSeq = seq;
    }
    ++m_received;
    // Arrival time is converted into RTP ticks; only differences of transit are used, so the
    // offset between the two clocks cancels.
    const int64_t arrival = int64_t(nowUs * m_clock / 1000000);
    const int64_t transit = arrival - int64_t(rtpTimestamp);
    if (m_haveTransit) {
        // Truncating to 32 bits keeps the difference right across a timestamp wrap.
        int64_t d = int64_t(int32_t(uint32_t(transit - m_lastTransit)));
        // Jitter is smoothed with a gain of 1/16: starting from 0, a 160-tick difference gives 10.
        m_jitter += (double(std::llabs(d)) - m_jitter) / 16.0;
    }
    m_haveTransit = true;
    m_lastTransit = transit;
}

RtcpReportBlock RtpReceiver::reportBlock(uint64_t nowMs)
{
    // RFC 3550 section 6.4.1 and appendix A.3: cumulative loss over the whole reception (negative
    // with duplicates), fraction lost over the interval since the previous report.
    RtcpReportBlock block;
    block.ssrc = m_remoteSsrc;
    const uint32_t extendedMax = m_cycles + m_maxSeq;
    // With base 100, one cycle and max 50, the extended max is 65586 and 65487 packets are
    // expected.
    const uint32_t expected = extendedMax - m_baseSeq + 1;
    block.cumulativeLost = int32_t(int64_t(expected) - int64_t(m_received));
    const uint32_t expectedInterval = expected - m_expectedPrior;
    const uint32_t receivedInterval = m_received - m_receivedPrior;
    m_expectedPrior = expected;
    m_receivedPrior = m_received;
    const int64_t lostInterval = int64_t(expectedInterval) - int64_t(receivedInterval);
    block.fractionLost =
        (expectedInterval == 0 || lostInterval <= 0) ? 0 : uint8_t((lostInterval << 8) / expectedInterval);
    block.extendedHighestSeq = extendedMax;
    block.jitter = uint32_t(m_jitter);
    block.lastSr = m_lastSr;
    // In 1/65536 s: 250 ms since the last SR gives 16384.
    block.delaySinceLastSr = m_lastSr ? uint32_t((nowMs - m_lastSrArrivalMs) * 65536 / 1000) : 0;
    return block;
}

void RtpReceiver::sendReport(uint64_t nowMs)
{
    m_lastReportMs = nowMs;
    // No report goes out before a source is locked, since there is no SSRC to report on.
    if (!m_rtcp || !m_locked)
        return;
    const RtcpReportBlock block = reportBlock(nowMs);
    const std::vector<uint8_t> report = buildRtcpReport(m_ssrc, nullptr, &block, cnameFor(m_ssrc));
    if (m_rtcp->sendPacket(report.data(), int(report.size())) >= 0)
        ++m_stats.rtcpSent;
}

void RtpReceiver::sendPictureLoss(uint64_t nowMs)
{
    if (!m_rtcp || !m_locked)
        return;
    // PLIs are paced to one per kPliIntervalMs; further losses inside that interval send nothing.
    if (m_pliSent && nowMs - m_lastPliMs < uint64_t(kPliIntervalMs))
        return;
    m_pliSent = true;
    m_lastPliMs = nowMs;
    // A compound packet (RFC 4585 section 3.1): receiver report, SDES, then the indication.
    m_lastReportMs = nowMs;
    const RtcpReportBlock block = reportBlock(nowMs);
    std::vector<uint8_t> packet = buildRtcpReport(m_ssrc, nullptr, &block, cnameFor(m_ssrc));
    const std::vector<uint8_t> pli = buildRtcpPli(m_ssrc, m_remoteSsrc);
    packet.insert(packet.end(), pli.begin(), pli.end());
    if (m_rtcp->sendPacket(packet.data(), int(packet.size())) >= 0) {
        ++m_stats.rtcpSent;
        ++m_stats.pliSent;
    }
}

int RtpReceiver::incomingPacket(const uint8_t *data, int length)
{
    std::lock_guard<std::mutex> guard(m_lock);
    const uint64_t nowUs = steadyUs();
    const uint64_t nowMs = nowUs / 1000;
    // RTCP and RTP arrive through the same call and are told apart by looksLikeRtcp.
    if (looksLikeRtcp(data, length)) {
        RtcpInfo info;
        if (parseRtcp(data, length, info) != ParseStatus::Used) {
            ++m_stats.packetsRejected;
            return 0;
        }
        ++m_stats.rtcpReceived;
        if (info.hasSenderReport && m_locked && info.senderSsrc == m_remoteSsrc) {
            // The middle 32 bits of the NTP time become LSR, and the arrival time gives the DLSR
            // of the next report.
            m_lastSr = uint32_t(info.ntp >> 16);
            m_lastSrArrivalMs = nowMs;
        }
        return 0;
    }
    RtpHeader header;
    if (parseRtp(data, length, header) != ParseStatus::Used || header.payloadType != m_payloadType) {
        ++m_stats.packetsRejected;
        return 0;
    }
    // The first packet of any source locks it. Another SSRC takes over only after the current one
    // has been silent for more than kSsrcTimeoutMs.
    if (!m_locked || (header.ssrc != m_remoteSsrc && nowMs - m_lastRemoteMs > uint64_t(kSsrcTimeoutMs))) {
        lockSource(header.ssrc, header.seq);
        // A fresh lock starts a new report interval, so the first report comes kReportIntervalMs
        // later.
        m_lastReportMs = nowMs;
    } else if (header.ssrc != m_remoteSsrc) {
        ++m_stats.packetsRejected;
        return 0;
    }
    m_lastRemoteMs = nowMs;
    ++m_stats.packetsReceived;
    updateStatistics(header.seq, header.timestamp, nowUs);
    if (m_h264) {
        // A rise in damaged or dropped frames after this push means a picture was lost, so a PLI
        // asks the sender for a key frame.
        const uint64_t lostBefore = m_h264->framesDamaged() + m_h264->framesDropped();
        m_h264->push(header.seq, header.timestamp, header.marker, header.payload, header.payloadSize,
                     int64_t(nowMs));
        if (m_h264->framesDamaged() + m_h264->framesDropped() != lostBefore)
            sendPictureLoss(nowMs);
    } else
        m_opus->push(header.seq, header.timestamp, header.marker, header.payload, header.payloadSize,
                     int64_t(nowMs));
    // Receiver reports go out only from arriving packets, so a silent stream sends none.
    if (nowMs - m_lastReportMs >= uint64_t(kReportIntervalMs))
        sendReport(nowMs);
    return 0;
}

} // namespace qnrtp

// ---------------------------------------------------------------------------------------------
// Library entry points

QnRtpRtcp *CreateH264Sender()
{
    return new qnrtp::RtpSender(qnrtp::PayloadKind::H264);
}
QnRtpRtcp *CreateH264Receiver()
{
    return new qnrtp::RtpReceiver(qnrtp::PayloadKind::H264);
}
QnRtpRtcp *CreateOpusSender()
{
    return new qnrtp::RtpSender(qnrtp::PayloadKind::Opus);
}
QnRtpRtcp *CreateOpusReceiver()
{
    return new qnrtp::RtpReceiver(qnrtp::PayloadKind::Opus);
}

int RtpRtcpInit()
{
    static std::once_flag once;
    // call_once runs the setup once even when first calls race; every later call only returns 0.
    std::call_once(once, [] {
        qnrtp::randomU32(); // seeds the SSRC generator before the first stream starts
        qCDebug(lcRtp) << "RTP library ready";
    });
    return 0;
}
