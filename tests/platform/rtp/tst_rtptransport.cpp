// The UDP transport on loopback: binding, datagram checks, peer learning and RTCP routing.
#include "platform/rtp/QnTransportDefault.h"

#include <QtTest>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Test double for the RTP/RTCP session object. Only incomingPacket has an effect: it appends a
// copy of each datagram the transport hands over, so tests can count and compare them in arrival
// order. Every other override does nothing.
class Recorder : public QnRtpRtcp
{
public:
    void setStreamId(uint32_t) override {}
    void setPayloadType(uint8_t) override {}
    QnRtpStats stats() const override { return {}; }
    void setTransport(QnRtpTransport *, QnRtpTransport *, QnRtpFrameCb *) override {}
    void stop() override {}
    int sendData(const uint8_t *, int, uint64_t, const QnSoundGap &) override { return 0; }
    int incomingPacket(const uint8_t *data, int length) override
    {
        packets.append(QByteArray(reinterpret_cast<const char *>(data), length));
        return 0;
    }
    // Every datagram delivered to this object, in order; an empty list means nothing has been
    // routed here yet.
    QList<QByteArray> packets;
};

// A plain UDP socket standing in for the peer.
class Peer
{
public:
    explicit Peer(const char *ip = "127.0.0.1")
    {
        fd = ::socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        ::inet_pton(AF_INET, ip, &a.sin_addr);
        ::bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a);
        socklen_t size = sizeof a;
        ::getsockname(fd, reinterpret_cast<sockaddr *>(&a), &size);
        port = ntohs(a.sin_port);
    }
    ~Peer() { ::close(fd); }
    void sendTo(int toPort, const QByteArray &data) const
    {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(uint16_t(toPort));
        ::sendto(fd, data.constData(), size_t(data.size()), 0, reinterpret_cast<sockaddr *>(&a), sizeof a);
    }
    // Returns an empty array on timeout, on a poll error or on a failed or empty read, so a
    // comparison against a real payload fails instead of hanging.
    QByteArray receive(int timeoutMs = 2000) const
    {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, timeoutMs) <= 0)
            return QByteArray();
        char buffer[2048];
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        return n > 0 ? QByteArray(buffer, int(n)) : QByteArray();
    }
    int fd = -1;
    int port = 0;
};

// Lets the transport drain once its socket has something (or a short time has passed).
void pump(QnTransportDefault &transport)
{
    // Waits at most 20 ms and then calls onReceive whether or not data arrived. Tests put pump in
    // the comma expression of QTRY_COMPARE_WITH_TIMEOUT, so every retry drains the socket once
    // more.
    pollfd p{transport.fd(), POLLIN, 0};
    ::poll(&p, 1, 20);
    transport.onReceive();
}

// Builds an RTP datagram: 8 fixed header bytes, then the SSRC in big-endian order, then payload
// bytes of 'p'. For example, rtp(1, 0) is 12 bytes and rtp(7) is 16.
QByteArray rtp(uint32_t ssrc, int payload = 4)
{
    QByteArray d("\x80\x7f\x00\x01\x00\x00\x00\x02", 8);
    d += char(ssrc >> 24);
    d += char(ssrc >> 16);
    d += char(ssrc >> 8);
    d += char(ssrc);
    return d + QByteArray(payload, 'p');
}

// Builds an 8-byte RTCP datagram: 4 fixed header bytes followed by the SSRC in big-endian order.
QByteArray rtcp(uint32_t ssrc)
{
    QByteArray d("\x80\xc9\x00\x01", 4);
    d += char(ssrc >> 24);
    d += char(ssrc >> 16);
    d += char(ssrc >> 8);
    d += char(ssrc);
    return d;
}

} // namespace

class TstRtpTransport : public QObject
{
    Q_OBJECT

private slots:
    void bindConflictIsAnError();
    void invalidAddressesAreErrors();
    void datagramChecks_data();
    void datagramChecks();
    void learnsPeerPortOnlyFromConfiguredAddress();
    void rtcpRouting();
};

void TstRtpTransport::bindConflictIsAnError()
{
    Recorder receiver;
    QnTransportDefault first;
    // Local port 0 lets the system choose a free port, which localPort then reports; the second
    // transport asks for that same port so that its bind fails.
    QCOMPARE(first.Init(nullptr, &receiver, 0, "127.0.0.1", 9, true), 0);
    const int port = first.localPort();
    QVERIFY(port > 0);
    QnTransportDefault second;
    QCOMPARE(second.Init(nullptr, &receiver, port, "127.0.0.1", 9, true), -1);
    // After a failed Init the transport has no socket: sendPacket reports -1, while onReceive and
    // close do nothing and return 0.
    QCOMPARE(second.fd(), -1);
    QCOMPARE(second.sendPacket(reinterpret_cast<const uint8_t *>("x"), 1), -1);
    QCOMPARE(second.onReceive(), 0);
    QCOMPARE(second.close(), 0);
}

void TstRtpTransport::invalidAddressesAreErrors()
{
    QnTransportDefault transport;
    // An unparsable remote address makes Init fail.
    QCOMPARE(transport.Init(nullptr, nullptr, 0, "not-an-address", 9, true), -1);
    transport.setLocalIp("10.255.255.1"); // not an address of this host
    // Binding to a local address the host does not have also fails, and fd stays at -1.
    QCOMPARE(transport.Init(nullptr, nullptr, 0, "127.0.0.1", 9, true), -1);
    QCOMPARE(transport.fd(), -1);
}

void TstRtpTransport::datagramChecks_data()
{
    QTest::addColumn<bool>("isRtp");
    QTest::addColumn<QByteArray>("datagram");
    QTest::addColumn<bool>("routed");
    // The header-only datagram is 12 bytes and is delivered. Cutting it to 11 bytes or to 1 byte,
    // or changing its first byte, makes the transport drop it.
    QTest::newRow("RTP header only") << true << rtp(1, 0) << true;
    QTest::newRow("RTP 11 bytes") << true << rtp(1, 0).left(11) << false;
    QTest::newRow("RTP version 1") << true << (QByteArray("\x40", 1) + rtp(1).mid(1)) << false;
    QTest::newRow("RTP 1 byte") << true << QByteArray("\x80", 1) << false;
    // rtp(1, 1600) is 1612 bytes and is expected to be dropped rather than delivered cut short.
    // The "largest" row totals exactly kBufferSize bytes (12 + kBufferSize - 12) and is delivered.
    QTest::newRow("RTP truncated by the buffer") << true << rtp(1, 1600) << false;
    QTest::newRow("RTP largest") << true << rtp(1, QnTransportDefault::kBufferSize - 12) << true;
    // For RTCP the 8-byte header is the smallest accepted datagram; 7 bytes, or a different first
    // byte, is dropped.
    QTest::newRow("RTCP header") << false << rtcp(1) << true;
    QTest::newRow("RTCP 7 bytes") << false << rtcp(1).left(7) << false;
    QTest::newRow("RTCP version 0") << false << (QByteArray("\x00", 1) + rtcp(1).mid(1)) << false;
}

void TstRtpTransport::datagramChecks()
{
    QFETCH(bool, isRtp);
    QFETCH(QByteArray, datagram);
    QFETCH(bool, routed);
    Recorder sender, receiver;
    QnTransportDefault transport;
    Peer peer;
    // isRtp sets what the transport expects. RTP goes to the receiver object; RTCP, with no remote
    // SSRC set, goes to the sender object.
    QCOMPARE(transport.Init(&sender, &receiver, 0, "127.0.0.1", peer.port, isRtp), 0);
    peer.sendTo(transport.localPort(), datagram);
    // A valid marker datagram after it proves the first one was read (and dropped or routed).
    peer.sendTo(transport.localPort(), isRtp ? rtp(7) : rtcp(7));
    // Waits for 2 deliveries if the first datagram is routed and for 1 if it is dropped. The
    // marker is sent after it on the same socket, so once the marker is seen the first datagram
    // has already been handled.
    QTRY_COMPARE_WITH_TIMEOUT((pump(transport), sender.packets.size() + receiver.packets.size()),
                              routed ? 2 : 1, 5000);
    const QList<QByteArray> &got = isRtp ? receiver.packets : sender.packets;
    if (routed)
        QCOMPARE(got.first(), datagram);
    QCOMPARE(got.last(), isRtp ? rtp(7) : rtcp(7));
}

void TstRtpTransport::learnsPeerPortOnlyFromConfiguredAddress()
{
    Recorder receiver;
    QnTransportDefault transport;
    Peer configured;
    // Right after Init, remote() reports the configured address and port as "ip:port".
    QCOMPARE(transport.Init(nullptr, &receiver, 0, "127.0.0.1", configured.port, true), 0);
    QCOMPARE(QString::fromStdString(transport.remote()), QStringLiteral("127.0.0.1:%1").arg(configured.port));

    // Another host (127.0.0.2 is a different source address on loopback) cannot redirect us.
    Peer stranger("127.0.0.2");
    stranger.sendTo(transport.localPort(), rtp(5));
    // Garbage from the peer's own address does not move the port either.
    Peer moved;
    moved.sendTo(transport.localPort(), QByteArray("junk"));
    configured.sendTo(transport.localPort(), rtp(6));
    // Only rtp(6) from the configured address and port is delivered; the stranger's rtp(5) and the
    // "junk" datagram were both dropped.
    QTRY_COMPARE_WITH_TIMEOUT((pump(transport), receiver.packets.size()), 1, 5000);
    QCOMPARE(receiver.packets.first(), rtp(6));
    // Neither a wrong source address nor an invalid datagram changes the peer the transport has
    // learned.
    QCOMPARE(QString::fromStdString(transport.remote()), QStringLiteral("127.0.0.1:%1").arg(configured.port));

    // A valid datagram from a new port of the configured address: replies follow it.
    moved.sendTo(transport.localPort(), rtp(6));
    QTRY_COMPARE_WITH_TIMEOUT((pump(transport), receiver.packets.size()), 2, 5000);
    // A valid datagram from the configured address but a new port moves remote() to that port.
    // sendPacket then returns the full length, and the reply reaches the moved socket.
    QCOMPARE(QString::fromStdString(transport.remote()), QStringLiteral("127.0.0.1:%1").arg(moved.port));
    const QByteArray reply = rtp(9);
    QCOMPARE(transport.sendPacket(reinterpret_cast<const uint8_t *>(reply.constData()), reply.size()),
             reply.size());
    QCOMPARE(moved.receive(), reply);
    // Both accepted datagrams carried SSRC 6; the stranger's SSRC 5 was never taken.
    QCOMPARE(transport.ssrc(), 6u);
}

void TstRtpTransport::rtcpRouting()
{
    Recorder sender, receiver;
    QnTransportDefault transport;
    Peer peer;
    // Passing false makes this an RTCP transport.
    QCOMPARE(transport.Init(&sender, &receiver, 0, "127.0.0.1", peer.port, false), 0);
    // Before the first frame links an SSRC, all RTCP goes to the sender object.
    peer.sendTo(transport.localPort(), rtcp(0));
    peer.sendTo(transport.localPort(), rtcp(0x1234));
    // With no remote SSRC set yet, both the zero SSRC and 0x1234 go to the sender object.
    QTRY_COMPARE_WITH_TIMEOUT((pump(transport), sender.packets.size()), 2, 5000);
    // Once the remote SSRC is set, RTCP that carries it goes to the receiver object and any other
    // SSRC still goes to the sender, so the totals become 3 for the sender and 1 for the receiver.
    transport.setRemoteSsrc(0x1234);
    peer.sendTo(transport.localPort(), rtcp(0x1234));
    peer.sendTo(transport.localPort(), rtcp(0x9999));
    QTRY_COMPARE_WITH_TIMEOUT((pump(transport), sender.packets.size() + receiver.packets.size()), 4, 5000);
    QCOMPARE(receiver.packets, QList<QByteArray>{rtcp(0x1234)});
    QCOMPARE(sender.packets.last(), rtcp(0x9999));
}

// Runs the tests without creating any Qt application object.
QTEST_APPLESS_MAIN(TstRtpTransport)
#include "tst_rtptransport.moc"
