// LoopbackSource on PulseAudio: a record stream on the default sink's monitor source, on a
// threaded main loop that reconnects by itself when the server goes away.
#include "platform/pulse/LoopbackSource.h"
#include "platform/pulse/PulseConnection.h"

#include <pulse/introspect.h>
#include <pulse/rtclock.h>

#include <atomic>
#include <mutex>

namespace qn::platform {
namespace {

using namespace qn::pulse;

// Fields marked loop lock are touched only on the connection's loop thread or under LoopLock.
// m_startMutex guards the streaming flag and the published format, which start() and format() read
// from the owner's thread, and it is taken after the loop lock.
class LoopbackSourcePulse final : public LoopbackSource
{
public:
    explicit LoopbackSourcePulse(Options options)
        : m_options(std::move(options)), m_conn("qn-loopback", m_options.server, m_options.retryInterval)
    {
        // The first hook starts the chain that finds the device and opens the stream on each ready
        // context. The second reports the loss to the event callback.
        m_conn.setHooks({[this](pa_context *c) { onContextReady(c); }, [this] { onLost(); }});
    }
    // stop() returns at once when the connection is not open, so destroying a source that never
    // started does nothing more.
    ~LoopbackSourcePulse() override { stop(); }

    void setPacketCallback(PacketCallback cb) override { m_packetCb = std::move(cb); }
    void setEventCallback(EventCallback cb) override { m_eventCb = std::move(cb); }

    int start(std::chrono::milliseconds timeout) override
    {
        // An open connection means an earlier start already succeeded, so this returns 0 without
        // waiting for the stream.
        if (m_conn.isOpen())
            return 0;
        // The deadline is taken before open() and covers both the connection and the wait for the
        // stream, so the whole start lasts about `timeout` at most.
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        {
            std::lock_guard<std::mutex> g(m_startMutex);
            // Cleared before the connection opens, so a ready flag left from a previous run cannot
            // satisfy the wait below.
            m_streaming = false;
        }
        // Reset so that the first READY of this run releases start() without reporting Restarted.
        m_everStreamed = false;
        if (m_conn.open(timeout) != 0)
            return -1;
        std::unique_lock<std::mutex> g(m_startMutex);
        // streamState sets m_streaming under this mutex and then notifies. The predicate also
        // covers a notify that came before the wait began.
        const bool ok = m_startCv.wait_until(g, deadline, [this] { return m_streaming; });
        g.unlock();
        if (!ok) {
            qCWarning(lcPulse) << "loopback recording did not start in time";
            // stop() releases the stream and closes the connection, so a failed start leaves
            // nothing running.
            stop();
            return -1;
        }
        return 0;
    }

    void stop() override
    {
        if (!m_conn.isOpen())
            return;
        {
            // The stream and the retry timer are loop-thread state, so they are released under the
            // loop lock before the connection closes.
            LoopLock lock(m_conn.loop());
            resetStream();
        }
        m_conn.close();
    }

    Format format() const override
    {
        std::lock_guard<std::mutex> g(m_startMutex);
        return m_format;
    }

private:
    // --- loop thread, loop lock held -------------------------------------------------------

    void resetStream()
    {
        // A pending retry timer is freed so that it never fires to drain a stream that has been
        // replaced or released.
        if (m_retryEvent) {
            pa_threaded_mainloop_get_api(m_conn.loop())->time_free(m_retryEvent);
            m_retryEvent = nullptr;
        }
        m_stream.reset();
    }

    void onContextReady(pa_context *c)
    {
        // After a reconnect an old stream may still be held; it is dropped before any lookup
        // starts.
        resetStream();
        // A named device is recorded directly as a source. Otherwise the server info names the
        // default sink, and that sink's monitor is recorded.
        if (!m_options.device.empty()) {
            pa_operation *op = pa_context_get_source_info_by_name(c, m_options.device.c_str(),
                                                                  &LoopbackSourcePulse::sourceInfo, this);
            // The operation completes on the loop, so only this reference is dropped. A null op
            // means the query was not sent, and nothing opens until the next ready context.
            if (op)
                pa_operation_unref(op);
            return;
        }
        pa_operation *op = pa_context_get_server_info(c, &LoopbackSourcePulse::serverInfo, this);
        if (op)
            pa_operation_unref(op);
    }

    static void serverInfo(pa_context *c, const pa_server_info *info, void *self)
    {
        auto *me = static_cast<LoopbackSourcePulse *>(self);
        // Without a default sink no stream is opened, and a waiting start() runs into its
        // deadline.
        if (!info || !info->default_sink_name) {
            qCWarning(lcPulse) << "no default output device";
            return;
        }
        pa_operation *op =
            pa_context_get_sink_info_by_name(c, info->default_sink_name, &LoopbackSourcePulse::sinkInfo, me);
        if (op)
            pa_operation_unref(op);
    }

    static void sinkInfo(pa_context *c, const pa_sink_info *info, int eol, void *self)
    {
        // The info callback ends with an eol call that carries no entry; only a real entry opens a
        // stream.
        if (eol || !info)
            return;
        auto *me = static_cast<LoopbackSourcePulse *>(self);
        // The sink's spec and channel map are passed on, so packets keep the device's own rate and
        // channel count.
        me->openStream(c, info->monitor_source_name, info->sample_spec, info->channel_map);
    }

    static void sourceInfo(pa_context *c, const pa_source_info *info, int eol, void *self)
    {
        if (eol || !info)
            return;
        auto *me = static_cast<LoopbackSourcePulse *>(self);
        me->openStream(c, info->name, info->sample_spec, info->channel_map);
    }

    void openStream(pa_context *c, const char *source, const pa_sample_spec &deviceSpec,
                    const pa_channel_map &deviceMap)
    {
        // Same rate and channels as the device, samples as signed 16-bit.
        pa_sample_spec sampleSpec;
        sampleSpec.format = PA_SAMPLE_S16LE;
        sampleSpec.rate = deviceSpec.rate;
        sampleSpec.channels = deviceSpec.channels;
        // The format is held as pending until the stream is READY and only then published as
        // m_format, so format() never reports a stream that has not started.
        m_pendingFormat = Format{int(sampleSpec.rate), int(sampleSpec.channels)};
        // Two bytes per S16 sample: stereo is 4 bytes a frame, so a 1920-byte peek is 480 frames.
        m_frameBytes = size_t(sampleSpec.channels) * 2;
        // Frees the retry timer and any earlier stream before the new stream replaces it.
        resetStream();
        m_stream.reset(pa_stream_new(c, "system sound", &sampleSpec, &deviceMap));
        if (!m_stream) {
            qCWarning(lcPulse) << "cannot create the loopback stream";
            return;
        }
        pa_buffer_attr attr;
        // -1 leaves these to the server; for a record stream only fragsize is asked for.
        attr.maxlength = uint32_t(-1);
        attr.tlength = uint32_t(-1);
        attr.prebuf = uint32_t(-1);
        attr.minreq = uint32_t(-1);
        // Asks for packets of the options' fragment length: 10 ms at 48000 Hz stereo S16 is 480
        // frames, or 1920 bytes.
        attr.fragsize =
            uint32_t(pa_usec_to_bytes(pa_usec_t(m_options.fragment.count()) * PA_USEC_PER_MSEC, &sampleSpec));
        pa_stream_set_state_callback(m_stream.get(), &LoopbackSourcePulse::streamState, this);
        pa_stream_set_read_callback(m_stream.get(), &LoopbackSourcePulse::readable, this);
        // ADJUST_LATENCY lets the server size its buffering from fragsize. DONT_MOVE keeps the
        // stream on this source, so losing the source fails the stream, which streamState turns
        // into a reopen.
        if (pa_stream_connect_record(m_stream.get(), source, &attr,
                                     pa_stream_flags_t(PA_STREAM_ADJUST_LATENCY | PA_STREAM_DONT_MOVE)) < 0) {
            qCWarning(lcPulse) << "cannot record" << source;
            m_stream.reset();
            return;
        }
        qCInfo(lcPulse) << "loopback on" << source << sampleSpec.rate << "Hz" << sampleSpec.channels
                        << "channels";
    }

    static void streamState(pa_stream *s, void *self)
    {
        auto *me = static_cast<LoopbackSourcePulse *>(self);
        switch (pa_stream_get_state(s)) {
        case PA_STREAM_READY: {
            {
                std::lock_guard<std::mutex> g(me->m_startMutex);
                // The format is published and the flag is set under the mutex that start() waits
                // on, so a woken start() sees both.
                me->m_format = me->m_pendingFormat;
                me->m_streaming = true;
            }
            me->m_startCv.notify_all();
            // Only a READY after an earlier one is a restart; the first READY of a run only
            // releases start().
            if (me->m_everStreamed && me->m_eventCb)
                me->m_eventCb(Event::Restarted);
            me->m_everStreamed = true;
            break;
        }
        case PA_STREAM_FAILED:
        case PA_STREAM_TERMINATED:
            // The monitor went away while the server stays (device removed or moved).
            qCWarning(lcPulse) << "loopback stream ended; reopening";
            // onLost reports Lost only when the stream had been running, so a failure during setup
            // stays silent to the owner.
            me->onLost();
            // The stream is not released inside its own state callback. The reopen waits for a
            // server-info reply that runs later on the loop, and the content of that reply is
            // unused.
            if (pa_context *c = pa_stream_get_context(s)) {
                if (pa_context_get_state(c) == PA_CONTEXT_READY) {
                    pa_operation *op =
                        pa_context_get_server_info(c, &LoopbackSourcePulse::deferredReopen, me);
                    if (op)
                        pa_operation_unref(op);
                }
            }
            break;
        default:
            break;
        }
    }

    static void deferredReopen(pa_context *c, const pa_server_info *, void *self)
    {
        // Runs after the failed stream's callback returned, so the stream can be released here.
        auto *me = static_cast<LoopbackSourcePulse *>(self);
        // Releases the failed stream and looks the device up again, which may now find a different
        // default sink.
        me->onContextReady(c);
    }

    static void readable(pa_stream *s, size_t, void *self)
    {
        static_cast<LoopbackSourcePulse *>(self)->drain(s);
    }

    /// Hands on what the server has recorded, oldest first, until the reader takes no more: the
    /// rest stays with the server (which keeps seconds of it) and is offered again.
    void drain(pa_stream *s)
    {
        const void *data = nullptr;
        size_t bytes = 0;
        // Loops while the server holds recorded data; size_t(-1) is the error value of
        // pa_stream_readable_size.
        while (size_t readable = pa_stream_readable_size(s)) {
            // A zero-length peek means there was nothing to read and must not be dropped, so the
            // drain returns.
            if (readable == size_t(-1) || pa_stream_peek(s, &data, &bytes) < 0 || bytes == 0)
                return;
            // A hole (data null) is sound the server lost: handed on as such, so that what comes
            // after it is known to follow a gap of that length.
            if (!data)
                qCDebug(lcPulse) << "loopback hole of" << bytes << "bytes";
            // Without a packet callback everything counts as taken. `newest` is true only when
            // this fragment holds all that was readable: with 3840 bytes readable and a 1920-byte
            // peek it is false, because a second fragment waits behind it.
            const bool taken =
                !m_packetCb || m_packetCb(static_cast<const int16_t *>(data), bytes / m_frameBytes,
                                          m_pendingFormat, bytes >= readable);
            // A refused hole is still dropped. A refused packet stays peeked, so it comes first
            // again on the next readable call or when the retry timer fires.
            if (!taken && data) {
                retryLater(s);
                return;
            }
            pa_stream_drop(s);
        }
    }

    void retryLater(pa_stream *s)
    {
        // One pending timer at a time, so repeated refusals before it fires do not add timers.
        if (m_retryEvent)
            return;
        m_retryEvent = pa_context_rttime_new(
            pa_stream_get_context(s), pa_rtclock_now() + pa_usec_t(kRetryInterval.count()) * PA_USEC_PER_MSEC,
            [](pa_mainloop_api *api, pa_time_event *e, const struct timeval *, void *self) {
                auto *me = static_cast<LoopbackSourcePulse *>(self);
                // The one-shot timer frees itself and clears the pointer, so the next refusal can
                // arm a new one.
                api->time_free(e);
                me->m_retryEvent = nullptr;
                // The stream may have been replaced or may have failed in the meantime; only a
                // READY stream is drained.
                if (me->m_stream && pa_stream_get_state(me->m_stream.get()) == PA_STREAM_READY)
                    me->drain(me->m_stream.get());
            },
            this);
    }

    void onLost()
    {
        bool wasStreaming;
        {
            std::lock_guard<std::mutex> g(m_startMutex);
            // The flag is read and cleared together, so a loss seen by both the stream state and
            // the connection hook is reported once.
            wasStreaming = m_streaming;
            m_streaming = false;
        }
        if (wasStreaming && m_eventCb)
            m_eventCb(Event::Lost);
    }

    Options m_options;
    PulseConnection m_conn;
    PacketCallback m_packetCb;
    EventCallback m_eventCb;
    StreamPtr m_stream;                    // loop lock
    pa_time_event *m_retryEvent = nullptr; // loop lock: offers held-back sound again
    Format m_pendingFormat;                // loop lock
    size_t m_frameBytes = 4;               // loop lock
    bool m_everStreamed = false;           // loop lock

    mutable std::mutex m_startMutex; // after the loop lock
    std::condition_variable m_startCv;
    bool m_streaming = false;
    Format m_format;
};

} // namespace

// Each call builds an independent source with its own connection.
std::unique_ptr<LoopbackSource> createLoopbackSource(const LoopbackSource::Options &options)
{
    return std::make_unique<LoopbackSourcePulse>(options);
}

} // namespace qn::platform
