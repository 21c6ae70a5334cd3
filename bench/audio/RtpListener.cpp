/*
 * Binds five loopback UDP sockets and, on a thread of its own, polls them and keeps the RTP
 * packets of two of them with their steady-clock arrival times. The packet lists are shared with
 * callers of take under m_lock. open must return true before the thread exists. The destructor
 * clears m_running, which the poll loop checks at least every 50 ms, then joins the thread and
 * closes the sockets.
 */
#include "bench/audio/RtpListener.h"

#include "platform/rtp/RtpPacket.h"

#include <algorithm>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

int bindUdp(int port)
{
    const int fd = socket(AF_INET, SOCK_DGRAM, 0);
    if (fd < 0)
        return -1;
    // Asks for an 8 MiB receive buffer (8 << 20 bytes). The result is not checked, so the socket
    // is used with whatever size the kernel grants.
    int size = 8 << 20;
    setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(uint16_t(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

} // namespace

bool RtpListener::open(int ourBase, int ffmpegPort)
{
    // Sockets 0..3 are ourBase..ourBase+3 and socket 4 is ffmpeg's port; run picks the streams by
    // these positions (2 and 4). A failed bind is kept as -1, so the positions hold and the
    // destructor skips it.
    for (int i = 0; i < 4; ++i)
        m_fds.push_back(bindUdp(ourBase + i));
    m_fds.push_back(bindUdp(ffmpegPort));
    if (std::any_of(m_fds.begin(), m_fds.end(), [](int fd) { return fd < 0; }))
        return false;
    // The thread starts only when every bind worked; after a false return the destructor still
    // closes the sockets that did bind.
    m_thread = std::thread([this] { run(); });
    pthread_setname_np(m_thread.native_handle(), "bench-listener");
    return true;
}

RtpListener::~RtpListener()
{
    m_running = false;
    if (m_thread.joinable())
        m_thread.join();
    for (int fd : m_fds)
        if (fd >= 0)
            close(fd);
}

std::vector<ToneJudge::Packet> RtpListener::take(bool ours, uint64_t untilMs)
{
    std::lock_guard<std::mutex> g(m_lock);
    std::vector<ToneJudge::Packet> out;
    // Copies and does not remove, so a later call with a larger untilMs returns these packets
    // again. The order is the order of receipt.
    for (const ToneJudge::Packet &p : ours ? m_ours : m_ffmpeg)
        if (p.arrivalMs <= untilMs)
            out.push_back(p);
    return out;
}

void RtpListener::run()
{
    std::vector<pollfd> fds;
    for (int fd : m_fds)
        fds.push_back({fd, POLLIN, 0});
    uint8_t buf[2048];
    while (m_running) {
        // A timeout or an error (such as an interrupted poll) goes back to check m_running.
        if (poll(fds.data(), fds.size(), 50) <= 0)
            continue;
        for (size_t i = 0; i < fds.size(); ++i) {
            if (!(fds[i].revents & POLLIN))
                continue;
            // One datagram per ready socket per pass; one longer than 2048 bytes is cut to that
            // size.
            const ssize_t n = recv(fds[i].fd, buf, sizeof buf, MSG_DONTWAIT);
            // Our sound is on the third port; ffmpeg's on the fifth. The rest is drained.
            if (n <= 0 || (i != 2 && i != 4))
                continue;
            qnrtp::RtpHeader h;
            if (qnrtp::parseRtp(buf, int(n), h) != qnrtp::ParseStatus::Used)
                continue;
            // The arrival instant is taken before the lock, so waiting on take does not delay it.
            ToneJudge::Packet p{h.seq, h.timestamp, h.marker, qnrtp::steadyMs(),
                                std::vector<uint8_t>(h.payload, h.payload + h.payloadSize)};
            std::lock_guard<std::mutex> g(m_lock);
            (i == 2 ? m_ours : m_ffmpeg).push_back(std::move(p));
        }
    }
}
