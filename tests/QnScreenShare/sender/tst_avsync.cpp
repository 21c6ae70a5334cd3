#include "QnScreenShare/h264/KRH264Decoder.h"
#include "QnScreenShare/h264/OpusCodec.h"
#include "QnScreenShare/sender/QnLynSender.h"
#include "platform/rtp/Rtcp.h"
#include "platform/rtp/RtpH264.h"
#include "platform/rtp/RtpPacket.h"
#include "tests/fixtures/media/MediaTestUtil.h"
#include "tests/fixtures/pulse/PrivatePulse.h"
#include "tests/fixtures/support/QnTestSkip.h"
#include "tests/fixtures/xvfb/XvfbServer.h"

#include <QNetworkDatagram>
#include <QProcess>
#include <QTemporaryDir>
#include <QUdpSocket>
#include <QtTest>

#include <pthread.h>
#include <pulse/pulseaudio.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <thread>

// Lip sync as a receiver sees it: a tone burst played into the sound card and a flash drawn on the
// screen (dark to white, or back) must come out of the sender with RTP timestamps that the
// sender's reports map to NTP times as far apart as the burst and the draw really were.
//
// The test measures both instants rather than assuming them: the burst's first sample plays when
// the samples written before it have played (the playback latency, read right after that sample
// was written), and the flash is drawn between the fill request and the end of its round trip.
// A busy machine may delay the draw after the burst: the difference is measured and allowed for.
// The screen is looked at once a frame period, so the draw lies between the last picture before
// the flash and the first one showing it; the burst, moved by the measured draw delay, must map
// into that span, give or take the tolerance. On its own, the burst must map close to the capture
// stamp the sender gave it (its media clock keeps within a packet of the stamps), which a frame
// period of slack could not hide; how long after it played the capture stamped it (a busy sound
// server hands sound over late) is reported, not judged.
//
// A flash is left unjudged, and another one drawn (up to a bound), when its verdict would say
// nothing about the mapping: the sender marked a discontinuity at the burst (sound was lost there,
// or stopped, and the sender moved its media clock: RTP marker bit), or one of the two
// instants is not known closely enough (the draw's round trip or the latency read took long, or
// the sound server's own figures, asked for right after the read, place the burst elsewhere: the
// latency read is an interpolated estimate, and it strays for seconds at a time).
// A failure reports each side on its own: when the burst played and from what latency, when the
// flash was drawn, where the sender mapped the burst and the pictures around the flash, and the
// sound packets' capture stamps against the sender's media clock around the burst.
//
// The burst is known by its pitch and where it starts, so other sound in the sink (another
// program's tone, however loud) is not taken for it. Needs the PulseAudio null sink the test
// script starts (the sender records its monitor); the screen is a private Xvfb.
namespace {

using Clock = std::chrono::steady_clock;

double msBetween(Clock::time_point from, Clock::time_point to)
{
    return std::chrono::duration<double, std::milli>(to - from).count();
}

/// When a burst's first sample plays, and what that was computed from.
struct BurstTiming
{
    Clock::time_point at;  ///< the latency read's instant plus the latency, less the 5 ms written
    double latencyMs = -1; ///< playback latency read right after the burst's first 5 ms were written
    double readMs = 0;     ///< how long that read took: the instant is known to within this
    /// The sound server's own figures for the same sound, asked for right after that read: the
    /// latency they give (-1 when the server had none: the stream was not playing), how long the
    /// answer took, and how far they place the burst from `at` (0 when `at` lies in the span they
    /// allow; later is positive).
    double serverLatencyMs = -1;
    double serverAskMs = 0;
    double serverApartMs = 0;
};

/// Plays silence into the null sink from its own thread, in 5 ms writes, and switches to a 200 ms
/// 1 kHz burst on request. About a quarter of a second stays buffered (the server keeps part of the
/// asked length in the sink): a writer held up for less never lets the stream run dry, so a burst
/// plays when the sound written before it has played.
///
/// The latency read is the client library's interpolation (a smoothed estimate of the play
/// position, fed by the server's timing reports); it is what a program playing sound would read.
/// The estimate can stray for seconds: when the stream begins to play (the idle sink has rendered
/// up to two seconds ahead, and its latency is still falling to what the sender's recording asks
/// for) it starts off by up to the length of the buffer and swings past before it settles, and
/// one report taken while the sink ran late, or answered late, pulls it tens of milliseconds off
/// again. So each burst also asks the server for its own figures (what it has read from the stream
/// and what the sink holds), which place the burst without any estimate.
class BurstPlayer
{
public:
    static constexpr int kBufferMs = 500;

    ~BurstPlayer()
    {
        m_running = false;
        if (m_thread.joinable())
            m_thread.join();
        if (m_loop)
            pa_threaded_mainloop_stop(m_loop);
        for (pa_stream *stream : {m_listener, m_stream}) {
            if (stream) {
                pa_stream_disconnect(stream);
                pa_stream_unref(stream);
            }
        }
        if (m_context) {
            pa_context_disconnect(m_context);
            pa_context_unref(m_context);
        }
        if (m_loop)
            pa_threaded_mainloop_free(m_loop);
    }

    bool open()
    {
        m_loop = pa_threaded_mainloop_new();
        if (!m_loop)
            return false;
        m_context = pa_context_new(pa_threaded_mainloop_get_api(m_loop), "qn-test");
        if (!m_context)
            return false;
        pa_context_set_state_callback(m_context, &BurstPlayer::contextChanged, this);
        if (pa_context_connect(m_context, nullptr, PA_CONTEXT_NOFLAGS, nullptr) < 0)
            return false;
        pa_threaded_mainloop_lock(m_loop);
        bool ok = pa_threaded_mainloop_start(m_loop) >= 0;
        while (ok && pa_context_get_state(m_context) != PA_CONTEXT_READY) {
            ok = PA_CONTEXT_IS_GOOD(pa_context_get_state(m_context));
            if (ok)
                pa_threaded_mainloop_wait(m_loop);
        }
        pa_buffer_attr attr;
        if (ok) {
            attr.maxlength = uint32_t(-1);
            attr.tlength = uint32_t(pa_usec_to_bytes(kBufferMs * 1000, &m_format));
            attr.prebuf = uint32_t(-1);
            attr.minreq = uint32_t(pa_usec_to_bytes(5000, &m_format));
            attr.fragsize = uint32_t(-1);
            m_stream = pa_stream_new(m_context, "burst", &m_format, nullptr);
            ok = m_stream != nullptr;
        }
        if (ok) {
            pa_stream_set_state_callback(m_stream, &BurstPlayer::streamChanged, this);
            pa_stream_set_write_callback(m_stream, &BurstPlayer::writable, this);
            pa_stream_set_latency_update_callback(m_stream, &BurstPlayer::streamChanged, this);
            // As a simple playback stream is connected: the latency read interpolates.
            ok = pa_stream_connect_playback(m_stream, "cast_sink", &attr,
                                            pa_stream_flags_t(PA_STREAM_INTERPOLATE_TIMING |
                                                              PA_STREAM_ADJUST_LATENCY |
                                                              PA_STREAM_AUTO_TIMING_UPDATE),
                                            nullptr, nullptr) >= 0;
        }
        while (ok && pa_stream_get_state(m_stream) != PA_STREAM_READY) {
            ok = PA_STREAM_IS_GOOD(pa_stream_get_state(m_stream));
            if (ok)
                pa_threaded_mainloop_wait(m_loop);
        }
        if (ok) {
            // The sink's monitor in 10 ms fragments, as a witness for failure reports. Without
            // ADJUST_LATENCY it asks the sink for no less latency than the sender's recording does.
            pa_buffer_attr listen;
            listen.maxlength = uint32_t(-1);
            listen.tlength = listen.prebuf = listen.minreq = uint32_t(-1);
            listen.fragsize = uint32_t(pa_usec_to_bytes(10000, &m_format));
            m_listener = pa_stream_new(m_context, "burst listener", &m_format, nullptr);
            ok = m_listener != nullptr;
            if (ok) {
                pa_stream_set_read_callback(m_listener, &BurstPlayer::heard, this);
                const int connected =
                    pa_stream_connect_record(m_listener, "cast_sink.monitor", &listen, PA_STREAM_NOFLAGS);
                ok = connected >= 0;
            }
        }
        pa_threaded_mainloop_unlock(m_loop);
        if (!ok)
            return false;
        m_running = true;
        m_thread = std::thread([this] {
            pthread_setname_np(pthread_self(), "qn-test-burst");
            run();
        });
        return true;
    }

    /// Starts a burst; returns once its first 5 ms are written, with the instant they play.
    BurstTiming burst()
    {
        std::unique_lock<std::mutex> lock(m_lock);
        m_timed = false;
        m_burstWanted = true;
        m_done.wait(lock, [this] { return m_timed || !m_running; });
        return m_timing;
    }

    /// How far the latency read with each later write, until the last burst's first sample
    /// played, placed that sample from the instant burst() returned (ms): a stream that ran dry or
    /// a sound server that stalled shows here.
    double driftMs()
    {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_driftMs;
    }

    /// How far the interpolated play position lies from where the server's own figures, asked for
    /// now, put it (ms; positive when the estimate runs ahead, so that the latency reads short), or
    /// NaN when they cannot be had: the estimate settles some seconds after the stream starts.
    double strayMs()
    {
        pa_threaded_mainloop_lock(m_loop);
        double stray = std::nan("");
        pa_usec_t estimated = 0;
        pa_timing_info info;
        Clock::time_point asked, answered;
        if (pa_stream_get_time(m_stream, &estimated) >= 0 && askServer(info, asked, answered)) {
            // The estimate at `asked`, moved on to `answered`, brackets where the figures put it.
            const double playedUs = usec(info.read_index) - double(info.sink_usec);
            const double fromUs = double(estimated);
            const double toUs = fromUs + std::chrono::duration<double, std::micro>(answered - asked).count();
            stray = playedUs < fromUs ? (fromUs - playedUs) / 1000
                    : playedUs > toUs ? (toUs - playedUs) / 1000
                                      : 0;
        }
        pa_threaded_mainloop_unlock(m_loop);
        return stray;
    }

    /// When the test's own recording of the sink's monitor had the start of the burst that plays
    /// at `at` (ms from `at`; the hand-over of the fragment with that sample, less what followed it
    /// in the fragment, so never before the sound was there), or NaN when it has none within
    /// 300 ms.
    double heardMs(Clock::time_point at)
    {
        pa_threaded_mainloop_lock(m_loop);
        double best = std::nan("");
        for (const Clock::time_point onset : m_onsets) {
            const double ms = msBetween(at, onset);
            if (std::abs(ms) <= 300 && !(std::abs(best) <= std::abs(ms)))
                best = ms;
        }
        pa_threaded_mainloop_unlock(m_loop);
        return best;
    }

private:
    static void contextChanged(pa_context *, void *self)
    {
        pa_threaded_mainloop_signal(static_cast<BurstPlayer *>(self)->m_loop, 0);
    }
    static void streamChanged(pa_stream *, void *self)
    {
        pa_threaded_mainloop_signal(static_cast<BurstPlayer *>(self)->m_loop, 0);
    }
    static void writable(pa_stream *, size_t, void *self)
    {
        pa_threaded_mainloop_signal(static_cast<BurstPlayer *>(self)->m_loop, 0);
    }
    static void answered(pa_stream *, int, void *self)
    {
        pa_threaded_mainloop_signal(static_cast<BurstPlayer *>(self)->m_loop, 0);
    }

    /// Notes where a burst starts in the monitor's sound: the left channel above half the burst's
    /// peak after 50 ms below it (another program's tone stays well below).
    static void heard(pa_stream *s, size_t, void *self)
    {
        auto *me = static_cast<BurstPlayer *>(self);
        const void *data = nullptr;
        size_t bytes = 0;
        while (pa_stream_readable_size(s) > 0 && pa_stream_peek(s, &data, &bytes) >= 0 && bytes > 0) {
            const Clock::time_point arrived = Clock::now();
            const size_t frames = bytes / pa_frame_size(&me->m_format);
            const auto *pcm = static_cast<const int16_t *>(data);
            for (size_t i = 0; i < frames; ++i) {
                if (!pcm || std::abs(int(pcm[i * 2])) <= 8000) {
                    ++me->m_quiet; // a hole counts as quiet
                    continue;
                }
                if (me->m_quiet >= 2400)
                    me->m_onsets.push_back(arrived -
                                           std::chrono::microseconds(int64_t(frames - 1 - i) * 1000000 /
                                                                     int64_t(me->m_format.rate)));
                me->m_quiet = 0;
            }
            pa_stream_drop(s);
        }
    }

    /// Writes all of `bytes`, waiting for room as the server asks for more.
    bool write(const void *data, size_t bytes)
    {
        pa_threaded_mainloop_lock(m_loop);
        bool ok = true;
        while (ok && bytes > 0) {
            size_t room = 0;
            while (ok && (room = pa_stream_writable_size(m_stream)) == 0) {
                pa_threaded_mainloop_wait(m_loop);
                ok = pa_stream_get_state(m_stream) == PA_STREAM_READY;
            }
            ok = ok && room != size_t(-1);
            if (!ok)
                break;
            room = std::min(room, bytes);
            ok = pa_stream_write(m_stream, data, room, nullptr, 0, PA_SEEK_RELATIVE) >= 0;
            data = static_cast<const uint8_t *>(data) + room;
            bytes -= room;
        }
        pa_threaded_mainloop_unlock(m_loop);
        return ok;
    }

    /// The server's timing figures for the stream, asked for now (the main loop's lock held): false
    /// when it has none (the stream not playing). It took them somewhere between `asked` and
    /// `answered`.
    bool askServer(pa_timing_info &info, Clock::time_point &asked, Clock::time_point &answered)
    {
        asked = Clock::now();
        pa_operation *op = pa_stream_update_timing_info(m_stream, &BurstPlayer::answered, this);
        while (op && pa_operation_get_state(op) == PA_OPERATION_RUNNING)
            pa_threaded_mainloop_wait(m_loop);
        answered = Clock::now();
        const bool done = op && pa_operation_get_state(op) == PA_OPERATION_DONE;
        if (op)
            pa_operation_unref(op);
        const pa_timing_info *figures = done ? pa_stream_get_timing_info(m_stream) : nullptr;
        if (!figures || !figures->playing || figures->read_index_corrupt || figures->write_index_corrupt)
            return false;
        info = *figures;
        return true;
    }

    double usec(int64_t bytes) const
    {
        return (bytes < 0 ? -1.0 : 1.0) * double(pa_bytes_to_usec(uint64_t(std::abs(bytes)), &m_format));
    }

    /// Places the end of what was written with the server's own figures, the burst's first sample
    /// 5 ms before it, and fills the server fields of `timing`.
    void placeByServer(BurstTiming &timing)
    {
        pa_threaded_mainloop_lock(m_loop);
        pa_timing_info info;
        Clock::time_point asked, answered;
        const bool known = askServer(info, asked, answered);
        timing.serverAskMs = msBetween(asked, answered);
        if (known) {
            // Written but not yet read from the stream, and what the sink holds of what was read.
            const double latencyUs = usec(info.write_index - info.read_index) + double(info.sink_usec);
            timing.serverLatencyMs = latencyUs / 1000;
            const auto toBurst = std::chrono::microseconds(int64_t(latencyUs)) - std::chrono::milliseconds(5);
            const Clock::time_point earliest = asked + toBurst;
            const Clock::time_point latest = answered + toBurst;
            if (timing.at < earliest)
                timing.serverApartMs = msBetween(timing.at, earliest);
            else if (timing.at > latest)
                timing.serverApartMs = -msBetween(latest, timing.at);
        }
        pa_threaded_mainloop_unlock(m_loop);
    }

    void run()
    {
        constexpr int kChunk = 240; // 5 ms
        std::vector<int16_t> pcm(kChunk * 2);
        int burstLeft = 0;
        double phase = 0;
        Clock::time_point at; // of the burst being followed until it plays
        int written = 0;      // 5 ms writes since that burst began
        while (m_running) {
            const bool starting = m_burstWanted.exchange(false);
            if (starting)
                burstLeft = 48000 / 5;
            for (int i = 0; i < kChunk; ++i) {
                int16_t v = 0;
                if (burstLeft > 0) {
                    v = int16_t(16000 * std::sin(phase));
                    phase += 2 * M_PI * 1000 / 48000;
                    --burstLeft;
                }
                pcm[size_t(i) * 2] = pcm[size_t(i) * 2 + 1] = v;
            }
            if (!write(pcm.data(), pcm.size() * 2))
                break;
            ++written;
            if (!starting && written > 0 && Clock::now() < at) {
                const Clock::time_point before = Clock::now();
                const int64_t latencyUs = latency();
                const Clock::time_point after = Clock::now();
                if (latencyUs >= 0 && msBetween(before, after) < 2) {
                    const Clock::time_point plays =
                        after + std::chrono::microseconds(latencyUs) - std::chrono::milliseconds(5 * written);
                    std::lock_guard<std::mutex> lock(m_lock);
                    if (std::abs(msBetween(at, plays)) > std::abs(m_driftMs))
                        m_driftMs = msBetween(at, plays);
                }
            }
            if (starting) {
                // The chunk just written is the last 5 ms of what is buffered: everything before it
                // plays first.
                written = 1;
                BurstTiming timing;
                const Clock::time_point before = Clock::now();
                const int64_t latencyUs = latency();
                const Clock::time_point after = Clock::now();
                timing.readMs = msBetween(before, after);
                if (latencyUs >= 0) {
                    timing.latencyMs = double(latencyUs) / 1000;
                    timing.at = after + std::chrono::microseconds(latencyUs) - std::chrono::milliseconds(5);
                    placeByServer(timing);
                }
                at = timing.at;
                std::lock_guard<std::mutex> lock(m_lock);
                m_timing = timing;
                m_driftMs = 0;
                m_timed = true;
                m_done.notify_all();
            }
        }
        std::lock_guard<std::mutex> lock(m_lock);
        m_running = false;
        m_done.notify_all();
    }

    /// Microseconds until what is written now plays, interpolated, or -1 when it cannot be read.
    int64_t latency()
    {
        pa_threaded_mainloop_lock(m_loop);
        int64_t result = -1;
        for (;;) {
            pa_usec_t usec = 0;
            int negative = 0;
            if (pa_stream_get_latency(m_stream, &usec, &negative) >= 0) {
                result = negative ? 0 : int64_t(usec);
                break;
            }
            // No timing report yet: the next one comes unasked.
            if (pa_context_errno(m_context) != PA_ERR_NODATA ||
                pa_stream_get_state(m_stream) != PA_STREAM_READY)
                break;
            pa_threaded_mainloop_wait(m_loop);
        }
        pa_threaded_mainloop_unlock(m_loop);
        return result;
    }

    const pa_sample_spec m_format{PA_SAMPLE_S16LE, 48000, 2};
    pa_threaded_mainloop *m_loop = nullptr;
    pa_context *m_context = nullptr;
    pa_stream *m_stream = nullptr;           // the main loop's lock
    pa_stream *m_listener = nullptr;         // the main loop's lock
    size_t m_quiet = 0;                      // the main loop's lock
    std::vector<Clock::time_point> m_onsets; // the main loop's lock
    std::thread m_thread;
    std::atomic<bool> m_running{false};
    std::atomic<bool> m_burstWanted{false};
    std::mutex m_lock;
    std::condition_variable m_done;
    bool m_timed = false; // m_lock
    BurstTiming m_timing; // m_lock
    double m_driftMs = 0; // m_lock
};

struct Packet
{
    qnrtp::RtpHeader header;
    QByteArray bytes; // owns what header.payload points into
};

/// Collects the datagrams of one port.
struct Port
{
    QUdpSocket socket;
    std::vector<Packet> rtp;
    std::vector<qnrtp::RtcpInfo> reports;

    void drain()
    {
        while (socket.hasPendingDatagrams()) {
            const QByteArray d = socket.receiveDatagram().data();
            const auto *p = reinterpret_cast<const uint8_t *>(d.constData());
            qnrtp::RtcpInfo info;
            if (qnrtp::looksLikeRtcp(p, d.size())) {
                if (qnrtp::parseRtcp(p, d.size(), info) == qnrtp::ParseStatus::Used && info.hasSenderReport)
                    reports.push_back(info);
                continue;
            }
            Packet packet;
            packet.bytes = d;
            const auto *own = reinterpret_cast<const uint8_t *>(packet.bytes.constData());
            if (qnrtp::parseRtp(own, packet.bytes.size(), packet.header) == qnrtp::ParseStatus::Used)
                rtp.push_back(std::move(packet));
        }
    }
};

double ntpToSeconds(uint64_t ntp)
{
    return double(ntp >> 32) + double(ntp & 0xffffffffu) / 4294967296.0;
}

/// NTP time (seconds) of an RTP timestamp, through one of the stream's sender reports.
double ntpSeconds(const qnrtp::RtcpInfo &report, uint32_t timestamp, int clock)
{
    return ntpToSeconds(report.ntp) + double(int32_t(timestamp - report.rtpTimestamp)) / clock;
}

/// NTP time (seconds) minus steady time, read beside each other as the sender's reports do.
double ntpMinusSteadySeconds()
{
    double best = 0, span = 1e9;
    for (int i = 0; i < 5; ++i) {
        const Clock::time_point before = Clock::now();
        const uint64_t ntp = qnrtp::ntpNow();
        const Clock::time_point after = Clock::now();
        if (msBetween(before, after) < span) {
            span = msBetween(before, after);
            best = ntpToSeconds(ntp) -
                   std::chrono::duration<double>((before + (after - before) / 2).time_since_epoch()).count();
        }
    }
    return best;
}

/// Hands every decoded picture's mean centre luma to the test, with the unit being decoded.
class LumaProbe : public RenderCallback
{
public:
    int onStart() override { return 0; }
    int onStop() override { return 0; }
    int onFrame(const uint8_t *y, const uint8_t *, const uint8_t *, int width, int height) override
    {
        long sum = 0, n = 0;
        for (int row = height / 4; row < height * 3 / 4; ++row)
            for (int col = width / 4; col < width * 3 / 4; ++col, ++n)
                sum += y[size_t(row) * size_t(width) + size_t(col)];
        pictures.emplace_back(timestamp, n ? double(sum) / n : 0.0);
        return 0;
    }
    uint32_t timestamp = 0;
    std::vector<std::pair<uint32_t, double>> pictures;
};

constexpr int kLevelWindow = 96; // two periods of 1 kHz at 48 kHz

/// The sound stream as the receiver lays it out: the left channel of every packet at its RTP
/// timestamp, and the 1 kHz level at every sample, read over the two periods that end there (so
/// a steady tone of another pitch hardly shows in it). Grows as packets come.
struct SoundTrack
{
    OpusCodec decoder;
    size_t taken = 0;
    uint32_t firstTimestamp = 0;
    std::vector<int16_t> track;
    std::vector<double> level;
    struct Decoded
    {
        uint32_t timestamp;
        uint16_t seq;
        bool marker;
        bool first; ///< the stream's first packet
        int samples;
    };
    uint16_t firstSeq = 0;
    std::vector<Decoded> decoded;

    void take(const std::vector<Packet> &packets)
    {
        for (; taken < packets.size(); ++taken) {
            const Packet &p = packets[taken];
            if (taken == 0) {
                firstTimestamp = p.header.timestamp;
                firstSeq = p.header.seq;
            }
            int16_t pcm[OpusCodec::kMaxDecodeSamples * 2];
            const int samples = decoder.decode(p.header.payload, p.header.payloadSize, pcm);
            const int32_t offset = int32_t(p.header.timestamp - firstTimestamp);
            if (samples <= 0 || offset < 0)
                continue;
            decoded.push_back({p.header.timestamp, p.header.seq, p.header.marker, taken == 0, samples});
            track.resize(std::max(track.size(), size_t(offset) + size_t(samples)), 0);
            for (int i = 0; i < samples; ++i)
                track[size_t(offset) + size_t(i)] = pcm[i * 2];
        }
        static const auto table = [] {
            std::array<std::pair<double, double>, 48> t;
            for (int k = 0; k < 48; ++k)
                t[size_t(k)] = {std::cos(2 * M_PI * k / 48), std::sin(2 * M_PI * k / 48)};
            return t;
        }();
        // Only sound at the end of the track is new: timestamps never step back.
        const size_t from = level.size();
        level.resize(track.size(), 0.0);
        for (size_t i = std::max<size_t>(from, kLevelWindow - 1); i < track.size(); ++i) {
            double re = 0, im = 0;
            for (size_t k = i + 1 - kLevelWindow; k <= i; ++k) {
                re += track[k] * table[k % 48].first;
                im -= track[k] * table[k % 48].second;
            }
            level[i] = 2 * std::hypot(re, im) / kLevelWindow;
        }
    }

    /// Where one of the test's bursts starts from sample `from` to sample `to`: the first place
    /// where the 1 kHz level reaches half the burst's and holds there for 20 ms. -1 when none does.
    long burstOnset(size_t from, size_t to) const
    {
        constexpr int kHold = 960;
        constexpr double kHalfBurst = 8000;
        for (size_t i = from + kLevelWindow / 2; i <= to + kLevelWindow / 2 && i + kHold <= level.size();
             ++i) {
            if (level[i] < kHalfBurst)
                continue;
            if (std::all_of(level.begin() + long(i), level.begin() + long(i + kHold),
                            [](double l) { return l >= kHalfBurst; }))
                return long(i) - kLevelWindow / 2; // the window is half full when it reaches half the level
        }
        return -1;
    }
};

/// What the sender did with one sound packet.
struct SoundStep
{
    uint64_t captureMs = 0;
    double leadMs = 0; ///< captured ahead of the media clock's position
    bool skipped = false;
    bool moved = false;
    long sent = -1; ///< the stream's packets sent before it, when it was sent
};

/// One flash and its burst: the instants the test measured, and what it read in the streams.
struct Flash
{
    BurstTiming burst;
    Clock::time_point drawFrom, drawTo;
    bool judged = false;
    double apartMs = 0;
    QString report;
};

} // namespace

class TestAvSync : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void flashAndBurstMapToTheSameTime_data();
    void flashAndBurstMapToTheSameTime();
};

void TestAvSync::flashAndBurstMapToTheSameTime_data()
{
    QTest::addColumn<bool>("foreignTone");
    QTest::addColumn<int>("drawDelayMs");
    QTest::newRow("quiet sound card") << false << 0;
    // Another program's sound in the same sink, as loud as the receiver's desktop tone that the
    // program plays during desktop sync (ffmpeg's sine source: peak 4095 on both channels).
    QTest::newRow("a foreign 440 Hz tone plays along") << true << 0;
    // The test's thread held up between the burst and the draw, as a busy machine's scheduler may
    // hold it: the pictures before the draw are looked at after the burst began.
    QTest::newRow("the draw comes 150 ms after the burst") << false << 150;
}

void TestAvSync::flashAndBurstMapToTheSameTime()
{
    // Flashes are drawn until kWanted are judged, kMaxFlashes at most.
    constexpr int kWanted = 3;
    constexpr int kMaxFlashes = 10;
    // The burst against the pictures around the flash (which lie up to a frame period apart), and
    // against its capture stamp (the media clock keeps within a packet of the stamps).
    constexpr double kToleranceMs = 40;
    constexpr double kStampToleranceMs = 20;
    // An instant measured over a longer span than this, or a burst that the latency read later
    // places further from the instant foreseen, or that the sound server's own figures place
    // further from it, does not judge the mapping; nor does a burst that the capture stamped more
    // than kDriftMs before the latency said it played (a capture stamp is never earlier than the
    // sound: the latency was misread).
    constexpr double kInstantSpanMs = 20;
    constexpr double kDriftMs = 10;

    if (qEnvironmentVariableIsEmpty("PULSE_SERVER"))
        QN_SKIP_MISSING("no PulseAudio server for the sound card");
    XvfbServer server;
    QFETCH(bool, foreignTone);
    QFETCH(int, drawDelayMs);
    QVERIFY(server.start(QSize(640, 360)));
    XTestClient x;
    QVERIFY(x.open(server.display()));
    x.movePointer(639, 359);
    x.showPattern(0x000000, {});

    BurstPlayer player;
    QVERIFY(player.open());
    QProcess foreign;
    if (foreignTone) {
        if (!MediaTestUtil::haveFfmpeg())
            QN_SKIP_MISSING("ffmpeg");
        foreign.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        foreign.start(QStringLiteral("ffmpeg"),
                      {"-nostdin", "-loglevel", "error", "-re", "-f", "lavfi", "-i",
                       "sine=frequency=440:sample_rate=48000,pan=stereo|c0=c0|c1=c0", "-t", "60",
                       "-buffer_duration", "50", "-f", "pulse", "-device", "cast_sink", "foreign"});
        QVERIFY(foreign.waitForStarted());
    }
    const int remote = MediaTestUtil::freePortBlock();
    const int local = MediaTestUtil::freePortBlock();
    Port ports[4];
    for (int i = 0; i < 4; ++i) {
        QVERIFY(ports[i].socket.bind(QHostAddress::LocalHost, quint16(remote + i)));
        // Room for seconds of the streams (as far as the system allows), so that a test held up for
        // a while on a busy machine does not lose the sender's packets in its sockets.
        ports[i].socket.setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, 4 << 20);
    }

    // Pictures and sound are decoded as they come.
    LumaProbe probe;
    KRH264Decoder decoder;
    QCOMPARE(decoder.Init(&probe), 0);
    qnrtp::H264Depacketizer depacketizer([&](const uint8_t *data, int size, uint32_t timestamp, bool) {
        probe.timestamp = timestamp;
        decoder.DecodeFrame(data, size, timestamp, 0);
    });
    size_t videoTaken = 0;
    SoundTrack sound;
    QVERIFY(sound.decoder.createDecoder());
    auto drain = [&] {
        for (Port &p : ports)
            p.drain();
        for (; videoTaken < ports[0].rtp.size(); ++videoTaken) {
            const Packet &p = ports[0].rtp[videoTaken];
            depacketizer.push(p.header.seq, p.header.timestamp, p.header.marker, p.header.payload,
                              p.header.payloadSize, 0);
        }
    };

    QTemporaryDir dir;
    auto *capture = new ScreenCapture(dir.filePath("QnConfig.ini"), nullptr);
    capture->setDisplayName(server.display());
    capture->setScreens({QRect(0, 0, 640, 360)}, 0, 1.0);
    // What the sender did with each sound packet; outlives the sender, which reports into it.
    std::mutex stepsLock;
    std::vector<SoundStep> steps; // stepsLock
    QnRtpStats lastStats;         // timer thread
    QnLynSender sender(nullptr, nullptr, capture);
    sender.setSoundProbe([&](uint64_t captureMs, const QnRtpStats &stats) {
        SoundStep step;
        step.captureMs = captureMs;
        step.leadMs = double(stats.soundLeadUs) / 1000;
        step.skipped = stats.soundSkipped != lastStats.soundSkipped;
        step.moved = stats.clockMoves != lastStats.clockMoves;
        if (stats.packetsSent != lastStats.packetsSent)
            step.sent = long(lastStats.packetsSent);
        lastStats = stats;
        std::lock_guard<std::mutex> lock(stepsLock);
        steps.push_back(step);
    });
    QVERIFY(sender.startSender(0, 640, 360, 30, QStringLiteral("127.0.0.1"), remote, local));
    // Both streams running, the sound card's silence included, and the foreign tone heard.
    OpusCodec listener;
    QVERIFY(listener.createDecoder());
    size_t listened = 0;
    bool foreignHeard = !foreignTone;
    auto listen = [&] {
        int16_t pcm[OpusCodec::kMaxDecodeSamples * 2];
        for (; listened < ports[2].rtp.size() && !foreignHeard; ++listened) {
            const Packet &p = ports[2].rtp[listened];
            const int samples = listener.decode(p.header.payload, p.header.payloadSize, pcm);
            foreignHeard = samples > 0 && tonePower(pcm, size_t(samples), 2, 0, 48000, 440) > 1e-3;
        }
        return foreignHeard;
    };
    // Waits for what the flashes use: decoded pictures, not packets (a keyframe comes with its
    // parameter sets, and a capture that starts late can leave the packets just past the mark
    // with the pictures short of it).
    auto ready = [&] {
        drain();
        const bool heard = listen();
        return heard && probe.pictures.size() > 30 && ports[2].rtp.size() > 100 &&
               !ports[1].reports.empty() && !ports[3].reports.empty();
    };
    auto readiness = [&] {
        return QString("the streams did not start: %1 pictures decoded from %2 video packets, %3 sound "
                       "packets, %4 video and %5 sound sender reports, foreign tone %6")
            .arg(probe.pictures.size())
            .arg(ports[0].rtp.size())
            .arg(ports[2].rtp.size())
            .arg(ports[1].reports.size())
            .arg(ports[3].reports.size())
            .arg(foreignTone ? (foreignHeard ? "heard" : "not heard") : "not played");
    };
    QTRY_VERIFY2_WITH_TIMEOUT(ready(), qPrintable(readiness()), 15000);
    // The burst player's latency read settles some seconds after its stream started, and may swing
    // past the figures before it does (a flash drawn meanwhile is left unjudged): the flashes wait,
    // for a while, until it has kept close to the sound server's own figures for a second.
    const Clock::time_point settleFrom = Clock::now();
    Clock::time_point closeSince;
    bool close = false;
    double strayMs = std::nan("");
    for (;;) {
        strayMs = player.strayMs();
        const Clock::time_point now = Clock::now();
        if (!(std::abs(strayMs) <= kDriftMs)) {
            close = false;
        } else if (!close) {
            close = true;
            closeSince = now;
        }
        if ((close && now - closeSince >= std::chrono::seconds(1)) ||
            now - settleFrom >= std::chrono::seconds(10))
            break;
        QTest::qWait(100);
        // The sound is taken as it comes: seconds of it taken at once would keep the sockets
        // undrained long enough, on a busy machine, for them to drop the sender's packets.
        drain();
        sound.take(ports[2].rtp);
    }
    if (std::isnan(strayMs))
        qInfo("the sound server gave no timing figures for the burst player's stream");
    else
        qInfo("the latency read %s %.1f ms from the sound server's own figures after %.1f s",
              close ? "settled:" : "had not settled:", strayMs, msBetween(settleFrom, Clock::now()) / 1000);
    sound.take(ports[2].rtp);
    QVERIFY2(probe.pictures.front().second < 60, qPrintable(QString::number(probe.pictures.front().second)));
    // One mapping per run: the first reports serve every flash. The test's own instants are placed
    // on the same NTP clock.
    const qnrtp::RtcpInfo videoReport = ports[1].reports.front();
    const qnrtp::RtcpInfo soundReport = ports[3].reports.front();
    const double ntpMinusSteady = ntpMinusSteadySeconds();
    auto ntpOf = [&](Clock::time_point t) {
        return std::chrono::duration<double>(t.time_since_epoch()).count() + ntpMinusSteady;
    };

    std::vector<Flash> flashes;
    std::vector<int32_t> discontinuities; // sound packets with the marker bit, but for the first
    size_t markersTaken = 0;
    size_t lastShown = 0;
    int judged = 0;
    QStringList unjudged;
    for (int k = 0; k < kMaxFlashes && judged < kWanted; ++k) {
        Flash flash;
        flash.burst = player.burst();
        QVERIFY2(flash.burst.latencyMs >= 0, "the sound card's latency cannot be read");
        std::this_thread::sleep_until(flash.burst.at + std::chrono::milliseconds(drawDelayMs));
        flash.drawFrom = Clock::now();
        x.fillRect(QRect(0, 0, 640, 360), k % 2 ? 0x000000 : 0xffffff);
        flash.drawTo = Clock::now();

        // Everything from the burst's instant, on the NTP clock of the sender's reports.
        const double burstNtp = ntpOf(flash.burst.at);
        auto fromBurst = [&](double ntp) { return (ntp - burstNtp) * 1000; };
        const double drawFromMs = msBetween(flash.burst.at, flash.drawFrom);
        const double drawToMs = msBetween(flash.burst.at, flash.drawTo);
        // The burst is looked for from 300 ms before where the sound report places its instant to
        // 350 ms after (the bursts are 700 ms apart or more): a mapping off by that much is found
        // and judged, not taken for a neighbour.
        const long expected = long(int32_t(soundReport.rtpTimestamp - sound.firstTimestamp)) +
                              std::lround((burstNtp - ntpToSeconds(soundReport.ntp)) * 48000);
        const long searchFrom = std::max(0L, expected - 14400);
        const long searchTo = expected + 16800;

        // The picture showing the flash, and the sound past the search, once they have come.
        const auto showsFlash = [&](const std::pair<uint32_t, double> &p) {
            return k % 2 ? p.second < 128 : p.second > 128;
        };
        auto shownIt = probe.pictures.end();
        const Clock::time_point giveUp = Clock::now() + std::chrono::seconds(10);
        do {
            QTest::qWait(100);
            drain();
            sound.take(ports[2].rtp);
            shownIt =
                std::find_if(probe.pictures.begin() + long(lastShown + 1), probe.pictures.end(), showsFlash);
        } while ((shownIt == probe.pictures.end() || long(sound.track.size()) < searchTo + 4800) &&
                 Clock::now() < giveUp);
        QVERIFY2(shownIt != probe.pictures.end(), qPrintable(QString("flash %1 not seen").arg(k)));
        QVERIFY2(long(sound.track.size()) >= searchTo + 4800,
                 qPrintable(QString("the sound stream stopped before burst %1").arg(k)));
        const size_t shown = size_t(shownIt - probe.pictures.begin());
        lastShown = shown;
        const double driftMs = player.driftMs();
        for (; markersTaken < sound.decoded.size(); ++markersTaken) {
            const SoundTrack::Decoded &d = sound.decoded[markersTaken];
            if (d.marker && !d.first)
                discontinuities.push_back(int32_t(d.timestamp - sound.firstTimestamp));
        }
        auto discontinuityIn = [&](long from, long to) {
            return std::any_of(discontinuities.begin(), discontinuities.end(),
                               [&](int32_t at) { return at >= from && at <= to; });
        };
        const long onset = sound.burstOnset(size_t(searchFrom), size_t(searchTo));
        // Witnesses for failure reports: sound packets of the search that did not reach the test (or
        // could not be decoded), and when the test's own recording of the sink had the burst.
        long missing = 0;
        for (size_t i = 1; i < sound.decoded.size(); ++i) {
            const long at = long(int32_t(sound.decoded[i].timestamp - sound.firstTimestamp));
            if (at >= searchFrom && at <= searchTo)
                missing += uint16_t(sound.decoded[i].seq - sound.decoded[i - 1].seq) - 1;
        }
        const double listenedMs = player.heardMs(flash.burst.at);
        const QString witnesses =
            QString("the test's own recording of the sink's monitor had it by %1 ms, and %2 sound packets of "
                    "the search did not reach the test")
                .arg(std::isnan(listenedMs) ? QStringLiteral("(not heard)")
                                            : QString::number(listenedMs, 'f', 1))
                .arg(missing);
        const double beforeMs = fromBurst(ntpSeconds(videoReport, probe.pictures[shown - 1].first, 90000));
        const double shownMs = fromBurst(ntpSeconds(videoReport, probe.pictures[shown].first, 90000));
        const uint32_t onsetTimestamp = sound.firstTimestamp + uint32_t(onset);
        const double heardMs = fromBurst(ntpSeconds(soundReport, onsetTimestamp, 48000));

        // The sender's own stamp of the burst's start: the capture stamp of the packet that carries
        // it, plus where in the packet it starts.
        double stampedMs = std::nan("");
        QString why;
        if (onset < 0) {
            // The sender left out sound there, the burst with it.
            QVERIFY2(discontinuityIn(searchFrom, searchTo),
                     qPrintable(QString("burst %1 not heard from 300 ms before to 350 ms after where it "
                                        "played, and the sender marked no discontinuity there; %2")
                                    .arg(k)
                                    .arg(witnesses)));
            why = "the sender left the burst out at a discontinuity";
        } else {
            // The first packet that carries any of the burst (the sender may have left one out).
            const auto burstPacket =
                std::find_if(sound.decoded.begin(), sound.decoded.end(), [&](const auto &d) {
                    return int32_t(onsetTimestamp - d.timestamp) < d.samples;
                });
            QVERIFY(burstPacket != sound.decoded.end());
            {
                const long sentBefore = long(uint16_t(burstPacket->seq - sound.firstSeq));
                std::lock_guard<std::mutex> lock(stepsLock);
                const auto step = std::find_if(steps.begin(), steps.end(),
                                               [&](const SoundStep &st) { return st.sent == sentBefore; });
                QVERIFY2(step != steps.end() && step->captureMs,
                         qPrintable(QString("no capture stamp for sound packet %1").arg(sentBefore)));
                stampedMs =
                    double(step->captureMs) -
                    std::chrono::duration<double, std::milli>(flash.burst.at.time_since_epoch()).count() +
                    double(int32_t(onsetTimestamp - burstPacket->timestamp)) / 48;
            }
            if (foreignTone && k == 0) {
                // The foreign tone was still in the sink when the burst began: the half second
                // before it is about as loud as the tone (RMS 2900; a packet the sender left out
                // reads as silence).
                constexpr long kBefore = 24000;
                QVERIFY(onset >= kBefore);
                double energy = 0;
                for (long i = onset - kBefore; i < onset; ++i)
                    energy += double(sound.track[size_t(i)]) * sound.track[size_t(i)];
                const double rms = std::sqrt(energy / kBefore);
                QVERIFY2(rms > 1500, qPrintable(QString("the half second before burst 0: RMS %1; %2")
                                                    .arg(rms, 0, 'f', 1)
                                                    .arg(witnesses)));
            }
            // A discontinuity from 100 ms before the burst to its first packet: sound lost there
            // moved the media clock, and the burst's start with it.
            if (discontinuityIn(onset - 4800, onset + burstPacket->samples))
                why = "the sender marked a discontinuity at the burst";
        }
        // The server's own figures first: when the interpolated reading strayed, the reads after it
        // move as it comes back, and the burst would seem to have moved.
        if (why.isEmpty() && flash.burst.serverLatencyMs < 0)
            why = "the sound server had no timing figures for the burst's stream";
        else if (why.isEmpty() && flash.burst.serverAskMs > kInstantSpanMs)
            why = QString("the sound server took %1 ms to give its timing figures")
                      .arg(flash.burst.serverAskMs, 0, 'f', 1);
        else if (why.isEmpty() && std::abs(flash.burst.serverApartMs) > kDriftMs)
            why = QString("the latency read %1 ms, but the sound server's own figures (%2 ms) place "
                          "the burst %3 ms %4")
                      .arg(flash.burst.latencyMs, 0, 'f', 1)
                      .arg(flash.burst.serverLatencyMs, 0, 'f', 1)
                      .arg(std::abs(flash.burst.serverApartMs), 0, 'f', 1)
                      .arg(flash.burst.serverApartMs > 0 ? "later" : "earlier");
        else if (why.isEmpty() && std::abs(driftMs) > kDriftMs)
            why = QString("the sound card played the burst %1 ms from when it was foreseen")
                      .arg(driftMs, 0, 'f', 1);
        else if (why.isEmpty() && stampedMs < -kDriftMs)
            why = QString("the capture stamped the burst %1 ms before the latency said it played")
                      .arg(-stampedMs, 0, 'f', 1);
        else if (why.isEmpty() && flash.burst.readMs > kInstantSpanMs)
            why = QString("the latency read took %1 ms").arg(flash.burst.readMs, 0, 'f', 1);
        else if (why.isEmpty() && drawToMs - drawFromMs > kInstantSpanMs)
            why = QString("the draw's round trip took %1 ms").arg(drawToMs - drawFromMs, 0, 'f', 1);
        flash.judged = why.isEmpty();
        // The draw happened after the picture before the flash was looked at and no later than the
        // first one showing it. The burst began (drawFrom..drawTo) before the draw: moved by that,
        // its mapped start must fall into the pictures' span.
        flash.apartMs = std::max({0.0, heardMs + drawFromMs - shownMs, beforeMs - (heardMs + drawToMs)});

        QStringList around;
        {
            std::lock_guard<std::mutex> lock(stepsLock);
            for (const SoundStep &s : steps) {
                const double at =
                    double(s.captureMs) -
                    std::chrono::duration<double, std::milli>(flash.burst.at.time_since_epoch()).count();
                if (at >= -120 && at <= 60)
                    around << QString("%1:%2%3%4")
                                  .arg(at, 0, 'f', 0)
                                  .arg(s.leadMs, 0, 'f', 0)
                                  .arg(s.skipped ? " skipped" : "")
                                  .arg(s.moved ? " moved" : "");
            }
        }
        // Each side on its own: where the sender put the burst against when it played, and how far
        // the pictures around the flash lie from the draw.
        const double drawOutsideMs = std::max({0.0, beforeMs - drawToMs, drawFromMs - shownMs});
        flash.report =
            QString("flash %1: the burst plays at 0.0 ms (playback latency %2 ms, read in %3 ms after its "
                    "first 5 ms were written; the sound server's own figures, given in %15 ms, say %16 ms, "
                    "%17 ms off; the reads until it played moved it by %4 ms) and the flash is drawn from %5 "
                    "to %6 ms. Sound: the capture stamps the burst's start at %14 ms and the sender maps it "
                    "to %7 ms; %18. "
                    "Pictures: the last before the flash maps to %8 ms, the first showing it to %9 ms, "
                    "%10 ms from the draw. Together: the burst, moved by the draw's delay, is %11 ms "
                    "from the pictures' span. Sound packets captured from 120 ms before the burst to 60 "
                    "ms after (capture ms:lead over the media clock ms): %12%13")
                .arg(k)
                .arg(flash.burst.latencyMs, 0, 'f', 1)
                .arg(flash.burst.readMs, 0, 'f', 1)
                .arg(driftMs, 0, 'f', 1)
                .arg(drawFromMs, 0, 'f', 1)
                .arg(drawToMs, 0, 'f', 1)
                .arg(onset < 0 ? QStringLiteral("(not heard)") : QString::number(heardMs, 'f', 1))
                .arg(beforeMs, 0, 'f', 1)
                .arg(shownMs, 0, 'f', 1)
                .arg(drawOutsideMs, 0, 'f', 1)
                .arg(onset < 0 ? QStringLiteral("(not heard)") : QString::number(flash.apartMs, 'f', 1))
                .arg(around.join(' '))
                .arg(why.isEmpty() ? QString() : QString("; not judged: %1").arg(why))
                .arg(std::isnan(stampedMs) ? QStringLiteral("(not heard)")
                                           : QString::number(stampedMs, 'f', 1))
                .arg(flash.burst.serverAskMs, 0, 'f', 1)
                .arg(flash.burst.serverLatencyMs < 0 ? QStringLiteral("(none)")
                                                     : QString::number(flash.burst.serverLatencyMs, 'f', 1))
                .arg(flash.burst.serverApartMs, 0, 'f', 1)
                .arg(witnesses);
        qInfo("%s", qPrintable(flash.report));
        if (flash.judged)
            ++judged;
        else
            unjudged << QString("flash %1: %2").arg(k).arg(why);
        flashes.push_back(flash);
        QVERIFY2(!flash.judged || flash.apartMs <= kToleranceMs, qPrintable(flash.report));
        QVERIFY2(!flash.judged || std::abs(heardMs - stampedMs) <= kStampToleranceMs,
                 qPrintable(flash.report));
    }
    sender.stopSender();
    sender.setSoundProbe({});
    foreign.kill();
    foreign.waitForFinished(5000);
    QVERIFY2(judged > 0,
             qPrintable(
                 QString("no flash of %1 could be judged: %2").arg(flashes.size()).arg(unjudged.join("; "))));
    qInfo("%d of %zu flashes judged%s", judged, flashes.size(),
          unjudged.isEmpty() ? "" : qPrintable(QString("; not judged: ") + unjudged.join("; ")));
}

QTEST_MAIN(TestAvSync)
#include "tst_avsync.moc"
