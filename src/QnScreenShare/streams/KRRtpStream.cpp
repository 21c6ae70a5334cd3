/*
 * Implements the lifecycle shared by the H.264 and Opus streams. startStream builds the library
 * sender and receiver from the Config factories, opens the RTP and RTCP transports, wires them
 * together and spawns a receive thread that polls both sockets and a stop eventfd. Stop clears the
 * flag, signals the eventfd and joins the thread, then tears everything down under m_sendLock, so
 * sendFrame and the getters see either whole objects or null pointers. Received frames pass
 * through onFrame or onDamagedFrame, which link the RTCP remote SSRC once per run and then forward
 * the frame to the user callback.
 */
#include "QnScreenShare/streams/KRRtpStream.h"

#include "platform/rtp/RtpPacket.h"

#include <QLoggingCategory>

#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>
#include <system_error>

Q_LOGGING_CATEGORY(lcRtpStream, "qn.media.rtp")

namespace {
// Without a stop eventfd (the kernel refused one), the receive thread looks at the flag this often.
constexpr int kFallbackPollMs = 10;
} // namespace

// EFD_NONBLOCK lets clear() drain the counter without blocking; on failure m_fd stays negative,
// every method skips it, and receiveLoop polls every 10 ms instead.
KRRtpStream::WakeFd::WakeFd() : m_fd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK))
{
    if (m_fd < 0)
        qCWarning(lcRtpStream) << "no eventfd: the receive thread polls for its stop";
}

KRRtpStream::WakeFd::~WakeFd()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

void KRRtpStream::WakeFd::signal()
{
    const uint64_t one = 1;
    // Adds 1 to the eventfd counter, which makes the fd readable and returns poll() in
    // receiveLoop.
    if (m_fd >= 0 && ::write(m_fd, &one, sizeof one) != sizeof one)
        qCDebug(lcRtpStream) << "stop wake-up not written";
}

void KRRtpStream::WakeFd::clear()
{
    uint64_t count = 0;
    // Without EFD_SEMAPHORE, one read returns the whole counter and resets it to 0; the next read
    // fails with EAGAIN and ends the loop.
    while (m_fd >= 0 && ::read(m_fd, &count, sizeof count) == sizeof count) {
    }
}

KRRtpStream::~KRRtpStream()
{
    Stop();
}

int KRRtpStream::startStream(const Config &config, QnRtpFrameCb *cb, uint32_t streamId, uint8_t payloadType,
                             int localRtpPort, int localRtcpPort, const std::string &remoteIp,
                             int remoteRtpPort, int remoteRtcpPort)
{
    // A second start is refused before anything is touched, so the running run keeps its objects
    // and thread.
    if (running.load()) {
        qCWarning(lcRtpStream) << config.kind << "stream" << streamId << "already running; start refused";
        return -1;
    }
    // Replacing sender and receiver under the lock keeps a concurrent sendFrame off an object
    // being reset.
    std::lock_guard<std::mutex> guard(m_sendLock);
    userCb = cb;
    ssrcLinked = false;
    sender.reset(config.createSender());
    sender->setPayloadType(payloadType);
    sender->setStreamId(streamId);
    sender->setKeyframeRequestHandler(keyframeHandler);
    receiver.reset(config.createReceiver());
    receiver->setPayloadType(payloadType);

    rtpTransport = std::make_unique<QnTransportDefault>();
    rtpTransport->setLocalIp(config.localIp);
    int result =
        rtpTransport->Init(sender.get(), receiver.get(), localRtpPort, remoteIp, remoteRtpPort, true);
    rtcpTransport = std::make_unique<QnTransportDefault>();
    rtcpTransport->setLocalIp(config.localIp);
    QnRtpRtcp *rtcpReceiver = config.rtcpAllToSender ? sender.get() : receiver.get();
    // The RTCP port is opened only when the RTP port succeeded; either failure tears down what was
    // built, leaving every pointer null.
    if (result == 0)
        result =
            rtcpTransport->Init(sender.get(), rtcpReceiver, localRtcpPort, remoteIp, remoteRtcpPort, false);
    if (result != 0) {
        qCWarning(lcRtpStream) << config.kind << "stream" << streamId << "cannot open ports" << localRtpPort
                               << localRtcpPort;
        teardown();
        return -1;
    }
    // The transports are handed to the library objects only once both Init calls succeeded.
    sender->setTransport(rtpTransport.get(), rtcpTransport.get(), this);
    receiver->setTransport(rtpTransport.get(), rtcpTransport.get(), this);

    m_stopWake.clear(); // a wake-up left by an earlier Stop() must not end this run
    // The flag must be set before the thread exists, or receiveLoop's first check would end it at
    // once.
    running.store(true);
    try {
        receiveThread = std::thread([this] { receiveLoop(); });
    } catch (const std::system_error &error) {
        qCCritical(lcRtpStream) << config.kind << "stream: no receive thread:" << error.what();
        running.store(false);
        teardown();
        return -1;
    }
    pthread_setname_np(receiveThread.native_handle(), config.threadName);
    qCInfo(lcRtpStream) << config.kind << "stream" << streamId << "ports" << localRtpPort << localRtcpPort
                        << "->" << remoteIp.c_str() << remoteRtpPort << remoteRtcpPort;
    return 0;
}

int KRRtpStream::Stop()
{
    // Idle with no thread left to join: nothing to do.
    if (!running.load() && !receiveThread.joinable())
        return 0;
    // A thread cannot join itself, so a call from the receive thread is rejected.
    if (receiveThread.joinable() && receiveThread.get_id() == std::this_thread::get_id()) {
        qCWarning(lcRtpStream) << "Stop called from the receive thread; refused";
        return -1;
    }
    running.store(false);
    // The flag is cleared first, so the thread woken from poll() sees false at its loop check and
    // exits.
    m_stopWake.signal();
    if (receiveThread.joinable())
        receiveThread.join();
    // Teardown runs after the join and under the lock, so it waits for any sendFrame in progress.
    std::lock_guard<std::mutex> guard(m_sendLock);
    teardown();
    return 0;
}

void KRRtpStream::teardown()
{
    // Each pointer is checked because teardown also follows a partial start where later pieces
    // were never made.
    if (receiver)
        receiver->stop();
    receiver.reset();
    if (sender)
        sender->stop();
    sender.reset();
    if (rtpTransport)
        rtpTransport->close();
    rtpTransport.reset();
    if (rtcpTransport)
        rtcpTransport->close();
    rtcpTransport.reset();
}

int KRRtpStream::sendFrame(const uint8_t *data, int length)
{
    return sendFrame(data, length, qnrtp::steadyMs());
}

int KRRtpStream::sendFrame(const uint8_t *data, int length, uint64_t captureMs, const QnSoundGap &gap)
{
    std::lock_guard<std::mutex> guard(m_sendLock);
    if (!sender)
        return -1;
    return sender->sendData(data, length, captureMs, gap);
}

void KRRtpStream::linkSsrc()
{
    // Only the first frame of a run copies the RTP transport's SSRC to the RTCP transport;
    // startStream resets ssrcLinked for the next run.
    if (!ssrcLinked) {
        rtcpTransport->setRemoteSsrc(rtpTransport->ssrc());
        ssrcLinked = true;
    }
}

int KRRtpStream::onFrame(const uint8_t *data, int length, int64_t timestamp, uint32_t extra)
{
    linkSsrc();
    if (userCb)
        userCb->onFrame(data, length, timestamp, extra);
    return 0;
}

int KRRtpStream::onDamagedFrame(const uint8_t *data, int length, int64_t timestamp, uint32_t extra)
{
    linkSsrc();
    if (userCb)
        userCb->onDamagedFrame(data, length, timestamp, extra);
    return 0;
}

void KRRtpStream::receiveLoop()
{
    // The fds are read once; the transports cannot change during the loop, because Stop joins this
    // thread before teardown.
    const int rtcpFd = rtcpTransport->fd();
    const int rtpFd = rtpTransport->fd();
    const int stopFd = m_stopWake.fd();
    while (running.load()) {
        pollfd fds[3];
        int count = 0;
        if (rtcpFd >= 0)
            fds[count++] = {rtcpFd, POLLIN, 0};
        if (rtpFd >= 0)
            fds[count++] = {rtpFd, POLLIN, 0};
        if (stopFd >= 0)
            fds[count++] = {stopFd, POLLIN, 0};
        // With an eventfd the wait has no timeout; without one it wakes every 10 ms to recheck the
        // flag. A timeout or error just loops back to that check.
        if (::poll(fds, nfds_t(count), stopFd >= 0 ? -1 : kFallbackPollMs) <= 0)
            continue;
        for (int i = 0; i < count; ++i) {
            // The stop fd is never read here; it only wakes poll(), and the exit comes from the
            // flag.
            if (!(fds[i].revents & POLLIN) || fds[i].fd == stopFd)
                continue;
            if (fds[i].fd == rtcpFd)
                rtcpTransport->onReceive();
            else
                rtpTransport->onReceive();
        }
    }
}

// Idle streams return default-constructed counters.
QnRtpStats KRRtpStream::senderStats() const
{
    std::lock_guard<std::mutex> guard(m_sendLock);
    return sender ? sender->stats() : QnRtpStats();
}

QnRtpStats KRRtpStream::receiverStats() const
{
    std::lock_guard<std::mutex> guard(m_sendLock);
    return receiver ? receiver->stats() : QnRtpStats();
}

int KRRtpStream::localRtpPort() const
{
    std::lock_guard<std::mutex> guard(m_sendLock);
    return rtpTransport ? rtpTransport->localPort() : 0;
}

int KRRtpStream::localRtcpPort() const
{
    std::lock_guard<std::mutex> guard(m_sendLock);
    return rtcpTransport ? rtcpTransport->localPort() : 0;
}
