/*
 * Runs the receiving side of a connection. Two RTP streams call back on their receive threads:
 * video units are copied into one bounded queue, and Opus packets are decoded at once into
 * 480-sample PCM blocks for a second queue. Two worker threads drain those queues in batches. One
 * feeds the H.264 decoder, whose picture callback repacks pictures as I420 and emits yuvData. The
 * other hands PCM blocks to the stored audio callback. The atomic running flag gates producers and
 * consumers, and teardown stops each queue before joining the thread that drains it.
 */
#include "QnScreenShare/receiver/QnLynServer.h"

#include "QnScreenShare/streams/QnRtpStreamIds.h"

#include <QLoggingCategory>

#include <cstring>
#include <pthread.h>
#include <system_error>

Q_LOGGING_CATEGORY(lcReceiver, "qn.media.receiver")

namespace {

// QnLynSender sends its streams with these same two payload numbers.
constexpr uint8_t kH264PayloadType = 127;
constexpr uint8_t kOpusPayloadType = 120;

} // namespace

QnLynServer::QnLynServer(QObject *parent) : QObject(parent) {}

QnLynServer::~QnLynServer()
{
    stopServer();
    decoder.reset();
}

void QnLynServer::setAudioCallback(PcmFrameCallback callback)
{
    std::lock_guard<std::mutex> lock(m_callbackMutex);
    audioCallback = std::move(callback);
}

bool QnLynServer::startServer(const QString &localIp, int localPort, const QString &remoteIp, int remotePort)
{
    qCInfo(lcReceiver) << "localIp================" << localIp << "local port" << localPort << "remote"
                       << remoteIp << remotePort;
    if (running.load()) {
        qCWarning(lcReceiver) << "receiving pipeline already running; start refused";
        return false;
    }
    RtpRtcpInit();

    // A previous teardown stopped both queues, so they are reset here before new loops start
    // waiting on them.
    m_videoQueue.reset();
    m_audioQueue.reset();
    m_videoDropped = false;
    // Set before the threads start, because the receive callbacks and both loops discard work
    // while it is false.
    running = true;
    try {
        m_videoThread = std::thread([this] { videoLoop(); });
        pthread_setname_np(m_videoThread.native_handle(), "qn-vdecode");
        m_audioThread = std::thread([this] { audioLoop(); });
        pthread_setname_np(m_audioThread.native_handle(), "qn-adeliver");
    } catch (const std::system_error &e) {
        qCCritical(lcReceiver) << "cannot start the receiving threads:" << e.what();
        // teardown joins only the threads that were actually made, because a std::thread that
        // never started is not joinable.
        teardown();
        return false;
    }

    decoder = std::make_unique<KRH264Decoder>();
    const int decoderResult = decoder->Init(this);
    qCDebug(lcReceiver) << "decoder init:" << decoderResult;

    const std::string remote = remoteIp.toStdString();
    videoStream.setLocalIp(localIp.toStdString());
    // Video takes local ports L and L+1 and remote ports R and R+1, and audio takes L+2/L+3 and
    // R+2/R+3; for example, localPort 5000 binds 5000 through 5003.
    const int videoResult =
        videoStream.Start(this, QnRtpStreamIds::nextReceiveId(), kH264PayloadType, localPort, localPort + 1,
                          remote, remotePort, remotePort + 1, 1);
    opusDecoder.createDecoder();
    const int audioResult =
        audioStream.Start(&audioFrameCb, QnRtpStreamIds::nextReceiveId(), kOpusPayloadType, localPort + 2,
                          localPort + 3, remote, remotePort + 2, remotePort + 3, 1);
    m_audioId = int(QnRtpStreamIds::currentReceiveId());
    // All three results are checked only after both streams were started, so a failure in any one
    // of them tears the whole pipeline down.
    if (videoResult != 0 || audioResult != 0 || decoderResult != 0) {
        qCCritical(lcReceiver) << "receiving pipeline failed to start: video" << videoResult << "audio"
                               << audioResult << "decoder" << decoderResult;
        teardown();
        return false;
    }
    return true;
}

void QnLynServer::stopServer()
{
    if (!running.load())
        return;
    teardown();
}

void QnLynServer::teardown()
{
    // running is cleared first so the callbacks stop queuing and the loops leave their current
    // batch. Each queue is stopped before its thread is joined, otherwise takeAll could keep
    // waiting and the join would block.
    running = false;
    m_videoQueue.stop();
    if (m_videoThread.joinable())
        m_videoThread.join();
    m_audioQueue.stop();
    if (m_audioThread.joinable())
        m_audioThread.join();
    // Streams and codecs are closed only after both worker threads have ended, so no loop still
    // uses them.
    videoStream.Stop();
    audioStream.Stop();
    if (decoder)
        decoder->close();
    opusDecoder.destroyDecoder();
}

int QnLynServer::onFrame(const uint8_t *data, int length, int64_t timestamp, uint32_t extra)
{
    queueVideo(data, length, timestamp, extra, false);
    return 0;
}

int QnLynServer::onDamagedFrame(const uint8_t *data, int length, int64_t timestamp, uint32_t extra)
{
    queueVideo(data, length, timestamp, extra, true);
    return 0;
}

void QnLynServer::queueVideo(const uint8_t *data, int length, int64_t timestamp, uint32_t extra, bool damaged)
{
    if (!running.load() || !data || length <= 0)
        return;
    EncodedFrame frame;
    frame.bytes.assign(data, data + length);
    frame.timestamp = timestamp;
    frame.extra = extra;
    frame.damaged = damaged;
    // push returns how many queued units it dropped to make room. The flag makes the next unit the
    // decoder takes count as damaged.
    if (const std::size_t dropped = m_videoQueue.push(std::move(frame))) {
        m_videoQueueDrops += dropped;
        m_videoDropped = true;
        qCWarning(lcReceiver) << "video decoding falls behind: oldest frame dropped";
    }
}

void QnLynServer::videoLoop()
{
    std::deque<EncodedFrame> batch;
    // takeAll moves queued units into batch, and the loop ends when it returns false.
    while (m_videoQueue.takeAll(batch)) {
        for (EncodedFrame &frame : batch) {
            if (!running.load())
                break;
            // After a queue drop the unit refers to a picture the decoder never saw: it conceals.
            const bool damaged = frame.damaged || m_videoDropped.exchange(false);
            decoder->DecodeFrame(frame.bytes.data(), int(frame.bytes.size()), frame.timestamp, frame.extra,
                                 damaged);
        }
        batch.clear();
    }
}

int QnLynServer::onFrame(const uint8_t *y, const uint8_t *u, const uint8_t *v, int width, int height)
{
    if (width <= 0 || height <= 0)
        return 0;
    // Chroma planes of odd sizes are ((w+1)/2) x ((h+1)/2); the signal's layout is w*h/4 each,
    // so odd sizes are handed on cropped to the even size below.
    const int w = width & ~1;
    const int h = height & ~1;
    if (w == 0 || h == 0)
        return 0;
    const int cw = (width + 1) / 2;
    QByteArray picture(w * h * 3 / 2, Qt::Uninitialized);
    char *out = picture.data();
    for (int row = 0; row < h; ++row)
        std::memcpy(out + row * w, y + row * width, size_t(w));
    char *outU = out + w * h;
    // Because w and h are even, V starts after Y (w*h) and U ((w/2)*(h/2)), which is w*h*5/4.
    char *outV = out + w * h * 5 / 4;
    for (int row = 0; row < h / 2; ++row) {
        std::memcpy(outU + row * (w / 2), u + row * cw, size_t(w / 2));
        std::memcpy(outV + row * (w / 2), v + row * cw, size_t(w / 2));
    }
    Q_EMIT yuvData(picture, w, h);
    return 0;
}

int QnLynServer::AudioFrameCb::onFrame(const uint8_t *data, int length, int64_t, uint32_t)
{
    m_owner->onAudioPacket(data, length);
    return 0;
}

void QnLynServer::onAudioPacket(const uint8_t *data, int length)
{
    if (!running.load())
        return;
    // A 20 ms packet gives two 10 ms blocks: every decoded sample is kept.
    int16_t pcm[OpusCodec::kMaxPacketSamples * OpusCodec::kChannels];
    // The return value is the number of samples per channel written to pcm; a value of zero or
    // less means the packet was not decoded.
    const int samples = opusDecoder.decode(data, length, pcm, OpusCodec::kMaxPacketSamples);
    if (samples <= 0) {
        qCDebug(lcReceiver) << "opus packet not decoded:" << samples;
        return;
    }
    const int id = m_audioId.load();
    // For example, 960 samples make blocks at offsets 0 and 480, and a remainder shorter than
    // kPcmSamples is not queued.
    for (int offset = 0; offset + kPcmSamples <= samples; offset += kPcmSamples) {
        PcmBlock block;
        // offset counts samples per channel, so the pointer moves by offset times kChannels int16
        // values.
        const auto *begin = reinterpret_cast<const uint8_t *>(pcm + offset * OpusCodec::kChannels);
        block.bytes.assign(begin, begin + kPcmBytes);
        block.audioId = id;
        // The queue reports how many blocks it discarded, and those are added to the drop counter.
        if (const auto dropped = m_audioQueue.push(std::move(block)); dropped > 0) {
            m_audioQueueDrops += dropped;
            qCDebug(lcReceiver) << "sound backlog discarded";
        }
    }
}

void QnLynServer::audioLoop()
{
    std::deque<PcmBlock> batch;
    while (m_audioQueue.takeAll(batch)) {
        // The callback is copied under the mutex once per batch, so setAudioCallback never waits
        // on delivery, and a new callback takes effect with the next batch.
        PcmFrameCallback callback;
        {
            std::lock_guard<std::mutex> lock(m_callbackMutex);
            callback = audioCallback;
        }
        for (PcmBlock &block : batch) {
            if (!running.load())
                break;
            if (callback)
                callback(block.audioId, block.bytes.data(), unsigned(kPcmBytes), OpusCodec::kChannels,
                         OpusCodec::kSampleRate, kPcmSamples);
        }
        batch.clear();
    }
}
