// AudioDevice on PulseAudio: one record and one playback stream on a threaded main loop that
// reconnects by itself; the streams are made again when the server returns.
#include "platform/pulse/AudioDevice.h"
#include "platform/pulse/PulseConnection.h"
#include "platform/pulse/PulseDeviceControl.h"

#include <pulse/introspect.h>
#include <pulse/rtclock.h>

#include <atomic>
#include <cmath>
#include <mutex>
#include <vector>

namespace qn::platform {
namespace {

using namespace qn::pulse;

constexpr int kNegotiatedRates[] = {48000, 44100, 16000, 96000, 32000, 8000};
// prepare() takes the first rate of this table, so every stream runs at 48000 Hz, where one 10 ms
// block is 480 frames per channel.
constexpr auto kOpenTimeout = std::chrono::milliseconds(1000);

// State is split by lock: operations from callers serialise on m_op, and anything the loop
// thread's stream callbacks or reconnect hooks touch is also guarded by the loop lock while the
// connection is open.
class AudioDevicePulse final : public AudioDevice
{
public:
    AudioDevicePulse(int id, std::string server) : m_id(id), m_conn("qn-audiodev", std::move(server))
    {
        // The two hooks run on the loop thread: onReady rebuilds the wanted streams on a fresh
        // context and onLost raises the error counters, so the want flags must stay accurate
        // across start, stop and terminate.
        m_conn.setHooks({[this](pa_context *c) { onReady(c); }, [this] { onLost(); }});
    }
    // Terminating here releases the streams under the loop lock and closes the connection while
    // the members its callbacks use still exist.
    ~AudioDevicePulse() override { terminate(); }

    int init() override
    {
        std::lock_guard<std::mutex> g(m_op);
        // A second init on an already open connection succeeds without touching the counters.
        if (m_conn.isOpen())
            return 0;
        if (m_conn.open(kOpenTimeout) != 0)
            return -1;
        // The warning and error counters restart only when a fresh connection has been opened.
        m_playWarnings = m_playErrors = m_recWarnings = m_recErrors = 0;
        qCDebug(lcPulse) << "audio device" << m_id << "initialised";
        return 0;
    }

    int terminate() override
    {
        std::lock_guard<std::mutex> g(m_op);
        if (!m_conn.isOpen())
            return 0;
        {
            // Clearing the want flags and releasing the streams under the loop lock means no
            // stream callback or onReady runs in between and reopens a stream that is being torn
            // down.
            LoopLock lock(m_conn.loop());
            m_wantRecording = m_wantPlayout = false;
            m_playIdle = false;
            m_recStream.reset();
            m_playStream.reset();
            m_recording = m_playing = false;
            // Every prepared flag drops, so after a later init() the caller must run initPlayout,
            // initRecording, initSpeaker and initMicrophone again.
            m_recInitialized = m_playInitialized = false;
            m_speakerInitialized = m_micInitialized = false;
        }
        m_conn.close();
        return 0;
    }

    bool initialized() const override { return m_conn.isOpen(); }

    int activeAudioLayer(AudioLayer &layer) const override
    {
        layer = AudioLayer::LinuxPulse;
        return 0;
    }

    // Each count queries the server anew; indices are positions in that fresh list, so a device
    // appearing or vanishing between calls shifts the indices of the others.
    int playoutDevices() override { return int(list(true).size()); }
    int recordingDevices() override { return int(list(false).size()); }
    int playoutDeviceName(int index, DeviceName &out) override { return deviceName(true, index, out); }
    int recordingDeviceName(int index, DeviceName &out) override { return deviceName(false, index, out); }

    int setPlayoutDevice(int index) override { return selectDevice(true, index); }
    int setRecordingDevice(int index) override { return selectDevice(false, index); }
    // Both roles follow the server's default device; a Communications selection also marks the
    // stream with the "phone" media role, so the server's role routing may place it elsewhere.
    int setPlayoutDevice(DeviceRole role) override { return selectRole(true, role); }
    int setRecordingDevice(DeviceRole role) override { return selectRole(false, role); }

    int playoutIsAvailable(bool &available) override
    {
        // Availability is probed by preparing the direction, which also resolves the device and
        // sets the format fields.
        available = initPlayout() == 0;
        // A successful probe on a direction that is not running clears the prepared flag again, so
        // it never leaves playout prepared as a side effect.
        if (available && !m_playing)
            m_playInitialized = false;
        return 0;
    }
    int recordingIsAvailable(bool &available) override
    {
        available = initRecording() == 0;
        if (available && !m_recording)
            m_recInitialized = false;
        return 0;
    }

    int initPlayout() override { return prepare(true); }
    int initRecording() override { return prepare(false); }
    bool playoutIsInitialized() const override { return m_playInitialized; }
    bool recordingIsInitialized() const override { return m_recInitialized; }

    int startPlayout() override { return startDirection(true); }
    int startRecording() override { return startDirection(false); }
    int stopPlayout() override { return stopDirection(true); }
    int stopRecording() override { return stopDirection(false); }
    bool playing() const override { return m_playing; }
    bool recording() const override { return m_recording; }

    // The sound server has no per-channel wave-out mixer; the devices' own volumes are above.
    int setWaveOutVolume(uint16_t, uint16_t) override { return -1; }
    int waveOutVolume(uint16_t &, uint16_t &) const override { return -1; }

    int setStereoPlayout(bool stereo) override
    {
        std::lock_guard<std::mutex> g(m_op);
        // Read by prepare(), so the choice applies to the next preparation; a running stream keeps
        // its channel count.
        m_playPreferred = stereo ? 2 : 1;
        return 0;
    }
    bool stereoPlayout() const override { return m_playPreferred == 2; }
    // The server converts between any client channel count and the device's.
    int stereoPlayoutIsAvailable(bool &available) const override { return available = true, 0; }
    int stereoRecordingIsAvailable(bool &available) const override { return available = true, 0; }
    int setStereoRecording(bool stereo) override
    {
        std::lock_guard<std::mutex> g(m_op);
        m_recPreferred = stereo ? 2 : 1;
        return 0;
    }
    bool stereoRecording() const override { return m_recPreferred == 2; }

    // The last latency a stream callback measured, in ms; it stays 0 until a stream has reported
    // one.
    int playoutDelayMs(uint16_t &ms) const override
    {
        ms = uint16_t(m_playDelayMs.load());
        return 0;
    }
    int recordingDelayMs(uint16_t &ms) const override
    {
        ms = uint16_t(m_recDelayMs.load());
        return 0;
    }

    int setPlayoutBuffer(BufferType type, uint16_t sizeMs) override
    {
        std::lock_guard<std::mutex> g(m_op);
        m_bufferType = type;
        // Only a Fixed request stores a size; openStream turns it into the playout target length,
        // so it applies to the next stream opened.
        if (type == BufferType::Fixed)
            m_fixedBufferMs = sizeMs;
        return 0;
    }
    int playoutBuffer(BufferType &type, uint16_t &sizeMs) const override
    {
        type = m_bufferType;
        // Adaptive reports the measured playout latency instead of a set size.
        sizeMs = type == BufferType::Adaptive ? uint16_t(m_playDelayMs.load()) : m_fixedBufferMs.load();
        return 0;
    }

    bool playoutWarning() const override { return m_playWarnings > 0; }
    bool playoutError() const override { return m_playErrors > 0; }
    bool recordingWarning() const override { return m_recWarnings > 0; }
    bool recordingError() const override { return m_recErrors > 0; }
    void clearPlayoutWarning() override { m_playWarnings = 0; }
    void clearPlayoutError() override { m_playErrors = 0; }
    void clearRecordingWarning() override { m_recWarnings = 0; }
    void clearRecordingError() override { m_recErrors = 0; }

    // --- speaker and microphone (defined below the class) ------------------------------------
    int initSpeaker() override;
    bool speakerIsInitialized() const override { return m_speakerInitialized; }
    int initMicrophone() override;
    bool microphoneIsInitialized() const override { return m_micInitialized; }
    int speakerVolumeIsAvailable(bool &available) override;
    int setSpeakerVolume(uint32_t volume) override;
    int speakerVolume(uint32_t &volume) override;
    int maxSpeakerVolume(uint32_t &volume) const override;
    int minSpeakerVolume(uint32_t &volume) const override;
    int speakerVolumeStepSize(uint16_t &step) const override;
    int microphoneVolumeIsAvailable(bool &available) override;
    int setMicrophoneVolume(uint32_t volume) override;
    int microphoneVolume(uint32_t &volume) override;
    int maxMicrophoneVolume(uint32_t &volume) const override;
    int minMicrophoneVolume(uint32_t &volume) const override;
    int microphoneVolumeStepSize(uint16_t &step) const override;
    int speakerMuteIsAvailable(bool &available) override;
    int setSpeakerMute(bool mute) override;
    int speakerMute(bool &muted) override;
    int microphoneMuteIsAvailable(bool &available) override;
    int setMicrophoneMute(bool mute) override;
    int microphoneMute(bool &muted) override;
    int microphoneBoostIsAvailable(bool &available) override;
    int setMicrophoneBoost(bool enable) override;
    int microphoneBoost(bool &enabled) const override;

    // The loop lock is taken only while the loop runs, because the read and write callbacks use
    // m_transport on the loop thread; with the loop closed m_op alone guards it.
    int attachTransport(AudioTransport *transport) override
    {
        std::lock_guard<std::mutex> g(m_op);
        std::unique_ptr<LoopLock> lock;
        if (m_conn.isOpen())
            lock = std::make_unique<LoopLock>(m_conn.loop());
        m_transport = transport;
        if (m_transport) {
            // A newly attached transport sees rates and channels of 0 until the next prepare()
            // gives it the real format.
            m_transport->setRecordingRate(0);
            m_transport->setPlayoutRate(0);
            m_transport->setRecordingChannels(0);
            m_transport->setPlayoutChannels(0);
        }
        return 0;
    }

private:
    // name holds the description for display, falling back to the server name, and the server name
    // as id, which is what streams and level calls address the device by.
    struct Entry
    {
        DeviceName name;
        pa_sample_spec sampleSpec{};
    };
    // Format of one direction, set by prepare(); openStream and the stream callbacks size their 10
    // ms blocks from it.
    struct Direction
    {
        int rate = 0;
        int channels = 0;
    };

    // --- device lists (m_op held by the caller or not needed) ------------------------------

    std::vector<Entry> list(bool playout)
    {
        // An empty result means no connection, no context, or a failed query.
        std::vector<Entry> out;
        if (!m_conn.isOpen())
            return out;
        // The query runs under the loop lock; each callback signals the loop so the thread waiting
        // in m_conn.wait wakes up.
        LoopLock lock(m_conn.loop());
        pa_context *c = m_conn.context();
        if (!c)
            return out;
        struct Query
        {
            // The Query lives on this stack frame, which stays valid because the function waits
            // for the operation before returning.
            AudioDevicePulse *me;
            std::vector<Entry> *out;
        } q{this, &out};
        pa_operation *op;
        if (playout) {
            op = pa_context_get_sink_info_list(
                c,
                [](pa_context *, const pa_sink_info *i, int eol, void *d) {
                    auto *q = static_cast<Query *>(d);
                    // The callback fires once per sink and a last time with eol set, when there is
                    // no entry to add.
                    if (!eol && i)
                        q->out->push_back(
                            {{i->description ? i->description : i->name, i->name}, i->sample_spec});
                    pa_threaded_mainloop_signal(q->me->m_conn.loop(), 0);
                },
                &q);
        } else {
            op = pa_context_get_source_info_list(
                c,
                [](pa_context *, const pa_source_info *i, int eol, void *d) {
                    auto *q = static_cast<Query *>(d);
                    // Monitors of outputs are not recording devices.
                    if (!eol && i && i->monitor_of_sink == PA_INVALID_INDEX)
                        q->out->push_back(
                            {{i->description ? i->description : i->name, i->name}, i->sample_spec});
                    pa_threaded_mainloop_signal(q->me->m_conn.loop(), 0);
                },
                &q);
        }
        // A failed wait discards any partial list, so callers get the whole list or nothing.
        if (!m_conn.wait(op))
            out.clear();
        return out;
    }

    int deviceName(bool playout, int index, DeviceName &out)
    {
        out = DeviceName();
        const std::vector<Entry> entries = list(playout);
        // kDefaultDevice names the server's current default, looked up by defaultEntry; any other
        // index is a position in the list fetched just above.
        if (index == kDefaultDevice) {
            Entry e;
            if (!defaultEntry(playout, e))
                return -1;
            out = e.name;
            return 0;
        }
        if (index < 0 || index >= int(entries.size()))
            return -1;
        out = entries[size_t(index)].name;
        return 0;
    }

    bool defaultEntry(bool playout, Entry &e)
    {
        // Two steps: ask the server for its default sink or source name, then find that name among
        // the listed devices so the caller gets a full Entry.
        if (!m_conn.isOpen())
            return false;
        std::string name;
        {
            LoopLock lock(m_conn.loop());
            pa_context *c = m_conn.context();
            if (!c)
                return false;
            struct Query
            {
                AudioDevicePulse *me;
                std::string *name;
                bool playout;
            } q{this, &name, playout};
            pa_operation *op = pa_context_get_server_info(
                c,
                [](pa_context *, const pa_server_info *i, void *d) {
                    auto *q = static_cast<Query *>(d);
                    const char *n =
                        i ? (q->playout ? i->default_sink_name : i->default_source_name) : nullptr;
                    if (n)
                        *q->name = n;
                    pa_threaded_mainloop_signal(q->me->m_conn.loop(), 0);
                },
                &q);
            // An empty name, from no default or a failed query, counts as no device.
            if (!m_conn.wait(op) || name.empty())
                return false;
        }
        // The loop lock scope has ended before list() takes it again; a default source that is a
        // monitor is filtered out of the list and so not found.
        for (const Entry &x : list(playout)) {
            if (x.name.id == name) {
                e = x;
                return true;
            }
        }
        return false;
    }

    int selectRole(bool playout, DeviceRole role)
    {
        std::lock_guard<std::mutex> g(m_op);
        // A role can only be chosen while the direction is unprepared; every role selects the
        // server default, and the role itself is read only by openStream.
        if (playout ? m_playInitialized.load() : m_recInitialized.load())
            return -1;
        (playout ? m_playIndex : m_recIndex) = kDefaultDevice;
        (playout ? m_playRole : m_recRole) = role;
        return 0;
    }

    // The device an index selection names: the server's default for kDefaultDevice.
    bool resolve(bool playout, Entry &e)
    {
        // Resolved on each call, so a change of the server default or of the list order changes
        // which device the same selection names.
        const int index = playout ? m_playIndex : m_recIndex;
        if (index == kDefaultDevice)
            return defaultEntry(playout, e);
        const std::vector<Entry> entries = list(playout);
        if (index < 0 || index >= int(entries.size()))
            return false;
        e = entries[size_t(index)];
        return true;
    }

    int selectDevice(bool playout, int index)
    {
        std::lock_guard<std::mutex> g(m_op);
        if (playout ? m_playInitialized.load() : m_recInitialized.load())
            return -1;
        // The index is checked against the list as it is now; an explicit index resets the role to
        // Console, so the stream gets no media role.
        if (index != kDefaultDevice && (index < 0 || index >= int(list(playout).size())))
            return -1;
        (playout ? m_playIndex : m_recIndex) = index;
        (playout ? m_playRole : m_recRole) = DeviceRole::Console;
        return 0;
    }

    // --- preparation and streams -----------------------------------------------------------

    int prepare(bool playout)
    {
        std::lock_guard<std::mutex> g(m_op);
        std::atomic<bool> &prepared = playout ? m_playInitialized : m_recInitialized;
        // A running direction cannot be prepared again; an already prepared one keeps the device
        // and format it resolved before.
        if (playout ? m_playing.load() : m_recording.load())
            return -1;
        if (prepared)
            return 0;
        if (!m_conn.isOpen())
            return -1;
        Entry e;
        if (!resolve(playout, e))
            return -1;
        if (!playout)
            prepareLevels(false); // the microphone's controls come with recording; not required
        // Rates are tried in the order of kNegotiatedRates; the sound server converts between any
        // client format and the device's, so the first one is always accepted.
        const int rate = kNegotiatedRates[0];
        // The preferred count, 2 or 1: stereo at 48000 Hz gives 1920-byte blocks, mono 960.
        const int channels = playout ? m_playPreferred : m_recPreferred;
        // resolve ran before this, since list() and defaultEntry() take the loop lock themselves;
        // the format and device are written under it because the callbacks and onReady read them.
        LoopLock lock(m_conn.loop());
        Direction &d = playout ? m_play : m_rec;
        d.rate = rate;
        d.channels = channels;
        (playout ? m_playDevice : m_recDevice) = e.name.id;
        // The transport learns the format now, before any stream exists, so it can size its
        // buffers for startPlayout or startRecording.
        if (m_transport) {
            if (playout) {
                m_transport->setPlayoutRate(rate);
                m_transport->setPlayoutChannels(channels);
            } else {
                m_transport->setRecordingRate(rate);
                m_transport->setRecordingChannels(channels);
            }
        }
        prepared = true;
        return 0;
    }

    int startDirection(bool playout)
    {
        std::lock_guard<std::mutex> g(m_op);
        // A start needs a prior prepare(); stopDirection clears that flag, so each stop must be
        // followed by a new prepare before the next start.
        if (!(playout ? m_playInitialized.load() : m_recInitialized.load()))
            return -1;
        if (!m_conn.isOpen())
            return -1;
        LoopLock lock(m_conn.loop());
        // resuming is the one case where a start on a running direction does work: playout still
        // counts as playing, but idlePlayout released its stream.
        const bool resuming = playout && m_playing && m_playIdle;
        if ((playout ? m_playing.load() : m_recording.load()) && !resuming)
            return 0;
        if (resuming) {
            // The playout idled for lack of sound: its stream is opened again.
            m_playIdle = false;
            m_playStream.reset();
        }
        // A failed resume leaves the playout idle (and playing), so that the next start retries.
        auto fail = [&] {
            if (resuming)
                m_playIdle = true;
            else
                (playout ? m_wantPlayout : m_wantRecording) = false;
            return -1;
        };
        (playout ? m_wantPlayout : m_wantRecording) = true;
        pa_context *c = m_conn.context();
        if (!c || !openStream(c, playout))
            return fail();
        // Wait until the stream runs (or fails), like a device start hand-shake. The stream is held
        // meanwhile, and a playout that idles at its first request keeps it until the wait is over.
        pa_stream *s = (playout ? m_playStream : m_recStream).get();
        // The extra reference keeps s valid even if onReady replaces the member stream while this
        // thread waits with the loop lock released.
        const std::unique_ptr<pa_stream, decltype(&pa_stream_unref)> held(pa_stream_ref(s), &pa_stream_unref);
        // While set, idlePlayout's deferred release leaves the stream alone, so it cannot vanish
        // under the wait.
        m_starting = true;
        // A timer event wakes the wait at the deadline even when the server never answers.
        const auto deadline = std::chrono::steady_clock::now() + kOpenTimeout;
        pa_time_event *wake = pa_context_rttime_new(
            c, pa_rtclock_now() + pa_usec_t(kOpenTimeout.count()) * PA_USEC_PER_MSEC,
            [](pa_mainloop_api *, pa_time_event *, const struct timeval *, void *me) {
                pa_threaded_mainloop_signal(static_cast<AudioDevicePulse *>(me)->m_conn.loop(), 0);
            },
            this);
        // pa_threaded_mainloop_wait releases the loop lock until any signal on the loop; the
        // stream state and the clock are checked again after each wake, so unrelated signals only
        // cost another pass.
        while (pa_stream_get_state(s) == PA_STREAM_CREATING && std::chrono::steady_clock::now() < deadline)
            pa_threaded_mainloop_wait(m_conn.loop());
        if (wake)
            pa_threaded_mainloop_get_api(m_conn.loop())->time_free(wake);
        m_starting = false;
        StreamPtr &stream = playout ? m_playStream : m_recStream;
        // A stream that failed, ended, or was still creating at the deadline is a failed start; it
        // is released only if the member still holds it and not a replacement from onReady.
        if (pa_stream_get_state(s) != PA_STREAM_READY) {
            if (stream.get() == s)
                stream.reset();
            return fail();
        }
        (playout ? m_playing : m_recording) = true;
        // If writable found nothing to play during the wait, idlePlayout left the release to this
        // start, which does it now.
        if (playout && m_playIdle)
            m_playStream.reset(); // nothing to play yet
        return 0;
    }

    int stopDirection(bool playout)
    {
        std::lock_guard<std::mutex> g(m_op);
        // With the connection closed there are no streams; the state flags below are cleared
        // either way.
        if (m_conn.isOpen()) {
            LoopLock lock(m_conn.loop());
            (playout ? m_wantPlayout : m_wantRecording) = false;
            (playout ? m_playStream : m_recStream).reset();
            if (playout)
                m_playIdle = false;
            else
                m_staging.clear();
        }
        (playout ? m_playing : m_recording) = false;
        (playout ? m_playInitialized : m_recInitialized) = false;
        return 0;
    }

    // Loop lock held.
    bool openStream(pa_context *c, bool playout)
    {
        const Direction &d = playout ? m_play : m_rec;
        // Samples are 16-bit little-endian, 2 bytes per sample per channel, matching the int16_t
        // blocks exchanged with the transport.
        pa_sample_spec sampleSpec{PA_SAMPLE_S16LE, uint32_t(d.rate), uint8_t(d.channels)};
        pa_channel_map map;
        // The server's default layout for the channel count, e.g. front left and right for 2.
        pa_channel_map_init_extend(&map, sampleSpec.channels, PA_CHANNEL_MAP_DEFAULT);
        std::unique_ptr<pa_proplist, decltype(&pa_proplist_free)> props(pa_proplist_new(), &pa_proplist_free);
        if ((playout ? m_playRole : m_recRole) == DeviceRole::Communications)
            pa_proplist_sets(props.get(), PA_PROP_MEDIA_ROLE, "phone");
        StreamPtr s(pa_stream_new_with_proplist(c, playout ? "playout" : "recording", &sampleSpec, &map,
                                                props.get()));
        if (!s)
            return false;
        // One 10 ms block in bytes: 48000 / 100 = 480 frames, times 2 channels and 2 bytes, is
        // 1920.
        const uint32_t block = uint32_t(d.rate / 100 * d.channels * 2);
        pa_buffer_attr attr;
        // (uint32_t)-1 lets the server choose the maximum length; prebuf gets the same server
        // default below.
        attr.maxlength = uint32_t(-1);
        attr.fragsize = block;
        // The default playout target is four blocks, 40 ms; the recording fragment is one block.
        attr.tlength = block * 4;
        if (playout && m_bufferType == BufferType::Fixed)
            attr.tlength = block * std::max<uint32_t>(1, uint32_t(m_fixedBufferMs.load() + 9) / 10);
        attr.minreq = block;
        attr.prebuf = uint32_t(-1);
        // The state callback only wakes the loop; startDirection reads the state itself after
        // waking.
        pa_stream_set_state_callback(
            s.get(),
            [](pa_stream *, void *me) {
                pa_threaded_mainloop_signal(static_cast<AudioDevicePulse *>(me)->m_conn.loop(), 0);
            },
            this);
        const std::string &dev = playout ? m_playDevice : m_recDevice;
        // An empty device name is passed as null, which lets the server pick the device.
        const char *devName = dev.empty() ? nullptr : dev.c_str();
        // ADJUST_LATENCY makes the server size its device buffer from these lengths; the timing
        // flags keep the latency readings used in the callbacks up to date.
        const auto flags = pa_stream_flags_t(PA_STREAM_ADJUST_LATENCY | PA_STREAM_AUTO_TIMING_UPDATE |
                                             PA_STREAM_INTERPOLATE_TIMING);
        int rc;
        if (playout) {
            pa_stream_set_write_callback(s.get(), &AudioDevicePulse::writable, this);
            pa_stream_set_underflow_callback(
                s.get(),
                [](pa_stream *, void *me) { bump(static_cast<AudioDevicePulse *>(me)->m_playWarnings); },
                this);
            rc = pa_stream_connect_playback(s.get(), devName, &attr, flags, nullptr, nullptr);
        } else {
            pa_stream_set_read_callback(s.get(), &AudioDevicePulse::readable, this);
            pa_stream_set_overflow_callback(
                s.get(),
                [](pa_stream *, void *me) { bump(static_cast<AudioDevicePulse *>(me)->m_recWarnings); },
                this);
            rc = pa_stream_connect_record(s.get(), devName, &attr, flags);
        }
        // On a failed connect the member stream stays as it was and the new stream is not kept.
        if (rc < 0)
            return false;
        (playout ? m_playStream : m_recStream) = std::move(s);
        return true;
    }

    static void readable(pa_stream *s, size_t, void *self)
    {
        auto *me = static_cast<AudioDevicePulse *>(self);
        // Blocks are sized from the recording format: at 48000 Hz stereo, 480 frames of 4 bytes
        // make 1920 bytes.
        const size_t frameBytes = size_t(me->m_rec.channels) * 2;
        const size_t blockBytes = size_t(me->m_rec.rate / 100) * frameBytes;
        const void *data = nullptr;
        size_t bytes = 0;
        // All readable fragments are drained first into m_staging, since their sizes need not
        // match the 10 ms blocks.
        while (pa_stream_readable_size(s) > 0) {
            // pa_stream_peek reporting no data needs no drop, so the callback ends.
            if (pa_stream_peek(s, &data, &bytes) < 0 || bytes == 0)
                return;
            const auto *p = static_cast<const uint8_t *>(data);
            if (p)
                me->m_staging.insert(me->m_staging.end(), p, p + bytes);
            else
                me->m_staging.insert(me->m_staging.end(), bytes, 0); // a hole reads as silence
            pa_stream_drop(s);
        }
        size_t used = 0;
        // Whole blocks go to the transport with a count of frames, rate/100; e.g. 5000 staged
        // bytes give two 1920-byte blocks and leave 1160 for the next call.
        while (me->m_staging.size() - used >= blockBytes) {
            if (me->m_transport)
                me->m_transport->deliverRecorded(
                    reinterpret_cast<const int16_t *>(me->m_staging.data() + used),
                    size_t(me->m_rec.rate / 100));
            used += blockBytes;
        }
        // Only the delivered prefix is erased, so a partial block waits for more data.
        me->m_staging.erase(me->m_staging.begin(), me->m_staging.begin() + std::ptrdiff_t(used));
        pa_usec_t latency = 0;
        int negative = 0;
        // The latency is in microseconds; dividing by 1000 gives ms.
        if (pa_stream_get_latency(s, &latency, &negative) == 0)
            me->m_recDelayMs = int(latency / 1000);
    }

    static void writable(pa_stream *s, size_t nbytes, void *self)
    {
        auto *me = static_cast<AudioDevicePulse *>(self);
        // While idle the playout writes nothing, so the server sees no new data for the stream
        // being released.
        if (me->m_playIdle)
            return; // its stream is being released
        const size_t blockBytes = size_t(me->m_play.rate / 100 * me->m_play.channels * 2);
        // The block buffer is reused across calls and resized only when the format changes.
        if (me->m_block.size() != blockBytes)
            me->m_block.assign(blockBytes, 0);
        // Only whole blocks are written; a request under one block, e.g. 1000 bytes against
        // 1920-byte blocks, writes nothing on this call.
        while (nbytes >= blockBytes) {
            // Without a transport, or when it fails with another negative value, the block is
            // written as silence.
            int got = me->m_transport ? me->m_transport->readPlayout(me->m_block.data(), blockBytes) : 0;
            if (got == AudioTransport::kNothingToPlay) {
                // Nothing to play idles the playout instead of writing silence; the stream is
                // released after this callback returns.
                me->idlePlayout();
                return;
            }
            if (got < 0)
                got = 0;
            // A short read is padded with silence: got 1000 of 1920 zeroes the last 920 bytes.
            std::fill(me->m_block.begin() + std::min<size_t>(size_t(got), blockBytes), me->m_block.end(), 0);
            // A failed write ends this round; the remaining request is left unserved.
            if (pa_stream_write(s, me->m_block.data(), blockBytes, nullptr, 0, PA_SEEK_RELATIVE) < 0)
                return;
            nbytes -= blockBytes;
        }
        pa_usec_t latency = 0;
        int negative = 0;
        if (pa_stream_get_latency(s, &latency, &negative) == 0)
            me->m_playDelayMs = int(latency / 1000);
    }

    // Loop thread, loop lock held, inside the playout stream's write callback: the stream is
    // released just after the callback (not inside it), unless a start resumed the playout first;
    // while a start waits for the stream, that start releases it.
    void idlePlayout()
    {
        // Set first, so writable ignores further requests until the stream is gone.
        m_playIdle = true;
        pa_mainloop_api *api = pa_threaded_mainloop_get_api(m_conn.loop());
        // The deferred event runs on a later loop pass and frees itself; it rechecks the state
        // because a start may have resumed the playout or may be waiting for the stream.
        api->defer_new(
            api,
            [](pa_mainloop_api *a, pa_defer_event *e, void *self) {
                a->defer_free(e);
                auto *me = static_cast<AudioDevicePulse *>(self);
                if (me->m_playIdle && me->m_playStream && !me->m_starting) {
                    me->m_playStream.reset();
                    qCDebug(lcPulse) << "audio device" << me->m_id << "playout idles: nothing to play";
                }
            },
            this);
    }

    // --- reconnection (loop thread, loop lock held) -----------------------------------------

    void onLost()
    {
        // The want flags are kept, so onReady reopens the stream later; an idle playout has no
        // stream, so its loss is no error.
        if (m_wantRecording) {
            // Errors are set to 1 rather than counted up, so each loss shows only as a flag.
            m_recErrors = 1;
            qCWarning(lcPulse) << "recording interrupted: sound server lost";
        }
        if (m_wantPlayout && !m_playIdle) {
            m_playErrors = 1;
            qCWarning(lcPulse) << "playout interrupted: sound server lost";
        }
    }

    void onReady(pa_context *c)
    {
        // Old streams belong to the lost context and are dropped first; staged bytes from them are
        // cleared so a partial block does not prefix new audio.
        if (m_wantRecording) {
            m_recStream.reset();
            m_staging.clear();
            if (openStream(c, false))
                qCInfo(lcPulse) << "recording resumed";
        }
        // An idle playout stays idle here and is reopened by the next startPlayout.
        if (m_wantPlayout && !m_playIdle) {
            m_playStream.reset();
            if (openStream(c, true))
                qCInfo(lcPulse) << "playout resumed";
        }
    }

    // Counts up with a compare-exchange loop that reloads v on each failure and stops at 65535, so
    // a counter saturates instead of wrapping to 0.
    static void bump(std::atomic<uint16_t> &counter)
    {
        uint16_t v = counter.load();
        while (v < UINT16_MAX && !counter.compare_exchange_weak(v, uint16_t(v + 1))) {
        }
    }

    // m_op held. Resolves the selected device of the direction and checks its level can be read.
    int prepareLevels(bool speaker);
    // m_op held. The prepared device's level, or false.
    bool preparedLevel(bool speaker, DeviceLevel &level);
    // m_op not held: resolves the selected device now (availability checks).
    bool currentLevel(bool speaker, DeviceLevel &level);

    const int m_id;
    PulseConnection m_conn;
    // Any method that takes both locks takes m_op first, avoiding a lock-order inversion with the
    // loop lock.
    std::mutex m_op; // serialises operations; taken before the loop lock

    // Loop lock (or m_op while the loop is closed).
    AudioTransport *m_transport = nullptr;
    StreamPtr m_recStream;
    StreamPtr m_playStream;
    Direction m_rec;
    Direction m_play;
    std::string m_recDevice;
    std::string m_playDevice;
    // Recorded bytes that do not yet make a whole 10 ms block.
    std::vector<uint8_t> m_staging;
    std::vector<uint8_t> m_block;
    // A wanted direction is reopened by onReady and reported by onLost; the flag is set by a start
    // and cleared by a stop, a failed start or terminate.
    bool m_wantRecording = false;
    bool m_wantPlayout = false;
    bool m_playIdle = false; // playout idles: the transport had nothing to play
    bool m_starting = false; // a start waits for its stream

    // m_op.
    int m_recIndex = kDefaultDevice;
    int m_playIndex = kDefaultDevice;
    DeviceRole m_recRole = DeviceRole::Console;
    DeviceRole m_playRole = DeviceRole::Console;
    std::string m_speakerDevice; // resolved by initSpeaker
    std::string m_micDevice;     // resolved by initMicrophone
    // Preferred channel counts, 2 or 1, read by prepare().
    std::atomic<int> m_recPreferred{2};
    std::atomic<int> m_playPreferred{2};

    // Atomics, so the const getters can be called from any thread without m_op.
    std::atomic<bool> m_recInitialized{false};
    std::atomic<bool> m_playInitialized{false};
    std::atomic<bool> m_recording{false};
    std::atomic<bool> m_playing{false};
    std::atomic<bool> m_speakerInitialized{false};
    std::atomic<bool> m_micInitialized{false};
    // Counters, 16-bit as the device reports them; raised on the loop thread, cleared anywhere.
    std::atomic<uint16_t> m_recWarnings{0};
    std::atomic<uint16_t> m_recErrors{0};
    std::atomic<uint16_t> m_playWarnings{0};
    std::atomic<uint16_t> m_playErrors{0};
    std::atomic<BufferType> m_bufferType{BufferType::Adaptive};
    // The default fixed size of 80 ms gives an eight-block playout target.
    std::atomic<uint16_t> m_fixedBufferMs{80};
    std::atomic<int> m_recDelayMs{0};
    std::atomic<int> m_playDelayMs{0};
};

// --- speaker and microphone ----------------------------------------------------------------
// The speaker is the selected output device (sink) and the microphone the selected input device
// (source); their volume and mute are the devices' own, as the sound settings show them.

int AudioDevicePulse::prepareLevels(bool speaker)
{
    // Refuses while the direction runs; the device is recorded only when its level can be read, so
    // an initialised flag means the stored device answered at that time.
    if (speaker ? m_playing.load() : m_recording.load())
        return -1;
    Entry e;
    DeviceLevel level;
    if (!resolve(speaker, e) ||
        !readDeviceLevel(m_conn, speaker ? DeviceKind::Sink : DeviceKind::Source, e.name.id, level))
        return -1;
    (speaker ? m_speakerDevice : m_micDevice) = e.name.id;
    (speaker ? m_speakerInitialized : m_micInitialized) = true;
    return 0;
}

bool AudioDevicePulse::preparedLevel(bool speaker, DeviceLevel &level)
{
    // Reads the device stored at init time instead of resolving again, so a later change of the
    // default is not followed.
    if (!(speaker ? m_speakerInitialized.load() : m_micInitialized.load()))
        return false;
    return readDeviceLevel(m_conn, speaker ? DeviceKind::Sink : DeviceKind::Source,
                           speaker ? m_speakerDevice : m_micDevice, level);
}

bool AudioDevicePulse::currentLevel(bool speaker, DeviceLevel &level)
{
    // Takes m_op itself, so callers must not hold it; the device is resolved now, without storing
    // it.
    std::lock_guard<std::mutex> g(m_op);
    Entry e;
    return resolve(speaker, e) &&
           readDeviceLevel(m_conn, speaker ? DeviceKind::Sink : DeviceKind::Source, e.name.id, level);
}

int AudioDevicePulse::initSpeaker()
{
    std::lock_guard<std::mutex> g(m_op);
    // initSpeaker and initMicrophone differ only in the direction they pass to prepareLevels.
    return prepareLevels(true);
}

int AudioDevicePulse::initMicrophone()
{
    std::lock_guard<std::mutex> g(m_op);
    return prepareLevels(false);
}

int AudioDevicePulse::speakerVolumeIsAvailable(bool &available)
{
    DeviceLevel level;
    // Availability is whether the currently selected device can be resolved and its level read
    // now; nothing is stored.
    available = currentLevel(true, level);
    return 0;
}

int AudioDevicePulse::microphoneVolumeIsAvailable(bool &available)
{
    DeviceLevel level;
    available = currentLevel(false, level);
    return 0;
}

// Every sink and source has a mute switch: mute is available when the device answers.
int AudioDevicePulse::speakerMuteIsAvailable(bool &available)
{
    return speakerVolumeIsAvailable(available);
}
int AudioDevicePulse::microphoneMuteIsAvailable(bool &available)
{
    return microphoneVolumeIsAvailable(available);
}

int AudioDevicePulse::setSpeakerVolume(uint32_t volume)
{
    std::lock_guard<std::mutex> g(m_op);
    // The range is 0 to kMaxVolume; volumeFromLevel converts the level into the device's volume
    // for the device stored by initSpeaker.
    if (volume > kMaxVolume || !m_speakerInitialized)
        return -1;
    return setDeviceVolume(m_conn, DeviceKind::Sink, m_speakerDevice, volumeFromLevel(volume)) ? 0 : -1;
}

int AudioDevicePulse::setMicrophoneVolume(uint32_t volume)
{
    std::lock_guard<std::mutex> g(m_op);
    if (volume > kMaxVolume || !m_micInitialized || m_micDevice.empty())
        return -1;
    return setDeviceVolume(m_conn, DeviceKind::Source, m_micDevice, volumeFromLevel(volume)) ? 0 : -1;
}

int AudioDevicePulse::speakerVolume(uint32_t &volume)
{
    std::lock_guard<std::mutex> g(m_op);
    DeviceLevel level;
    if (!preparedLevel(true, level))
        return -1;
    // The loudest channel is reported: with the left channel at half and the right at full, the
    // full level comes back.
    volume = levelFromVolume(pa_cvolume_max(&level.volume));
    return 0;
}

int AudioDevicePulse::microphoneVolume(uint32_t &volume)
{
    std::lock_guard<std::mutex> g(m_op);
    DeviceLevel level;
    if (!preparedLevel(false, level))
        return -1;
    volume = levelFromVolume(pa_cvolume_max(&level.volume));
    return 0;
}

int AudioDevicePulse::maxSpeakerVolume(uint32_t &volume) const
{
    // The range is fixed, but it is reported only after initSpeaker succeeded; the step of 1 means
    // every level in it can be set.
    return m_speakerInitialized ? (volume = kMaxVolume, 0) : -1;
}
int AudioDevicePulse::minSpeakerVolume(uint32_t &volume) const
{
    return m_speakerInitialized ? (volume = 0, 0) : -1;
}
int AudioDevicePulse::speakerVolumeStepSize(uint16_t &step) const
{
    return m_speakerInitialized ? (step = 1, 0) : -1;
}
int AudioDevicePulse::maxMicrophoneVolume(uint32_t &volume) const
{
    return m_micInitialized ? (volume = kMaxVolume, 0) : -1;
}
int AudioDevicePulse::minMicrophoneVolume(uint32_t &volume) const
{
    return m_micInitialized ? (volume = 0, 0) : -1;
}
int AudioDevicePulse::microphoneVolumeStepSize(uint16_t &step) const
{
    return m_micInitialized ? (step = 1, 0) : -1;
}

int AudioDevicePulse::setSpeakerMute(bool mute)
{
    std::lock_guard<std::mutex> g(m_op);
    // Mute applies to the whole device stored by initSpeaker, not to this program's stream.
    if (!m_speakerInitialized)
        return -1;
    return setDeviceMute(m_conn, DeviceKind::Sink, m_speakerDevice, mute) ? 0 : -1;
}

int AudioDevicePulse::setMicrophoneMute(bool mute)
{
    std::lock_guard<std::mutex> g(m_op);
    if (!m_micInitialized)
        return -1;
    return setDeviceMute(m_conn, DeviceKind::Source, m_micDevice, mute) ? 0 : -1;
}

int AudioDevicePulse::speakerMute(bool &muted)
{
    std::lock_guard<std::mutex> g(m_op);
    DeviceLevel level;
    if (!preparedLevel(true, level))
        return -1;
    // The mute state is read from the device every time, so changes made in the sound settings
    // show up.
    muted = level.muted;
    return 0;
}

int AudioDevicePulse::microphoneMute(bool &muted)
{
    std::lock_guard<std::mutex> g(m_op);
    DeviceLevel level;
    if (!preparedLevel(false, level))
        return -1;
    muted = level.muted;
    return 0;
}

// Microphone boost is a switch of some capture hardware (a fixed gain stage ahead of the level
// control). The sound server exposes no such switch, only the level, which already goes past the
// normal level: the boost is never available here.
int AudioDevicePulse::microphoneBoostIsAvailable(bool &available)
{
    available = false;
    return 0;
}
int AudioDevicePulse::setMicrophoneBoost(bool)
{
    return -1;
}
int AudioDevicePulse::microphoneBoost(bool &) const
{
    return -1;
}

} // namespace

std::unique_ptr<AudioDevice> createAudioDevice(int id, const std::string &server)
{
    // The class lives in an anonymous namespace, so this is the only way to construct it; server
    // is passed to PulseConnection as given.
    return std::make_unique<AudioDevicePulse>(id, server);
}

} // namespace qn::platform
