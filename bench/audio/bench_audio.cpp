// Continuity of the mirrored sound: a steady 1013 Hz tone plays into the sink while our sender
// (QnLynSender's sound stream: loopback -> queue -> task timer -> Opus -> RtpSender) and ffmpeg
// (-f pulse -> libopus in 10 ms frames -> RTP) record the same sink's monitor at the same time.
// Both RTP streams are decoded in sequence order and the tone's phase is read every 10 ms: a
// piece left out turns it. Our RTP timestamps are judged too: every step other than one packet is
// a move of the media clock, which a receiver that plays by timestamps hears as a gap.
//
// Run inside the test namespace (Xvfb display, PulseAudio with the default null sink "cast_sink"):
//   bash scripts/bench bench_audio [seconds]
#include "bench/audio/ToneJudge.h"

#include "QnScreenShare/screencapture/ScreenCapture.h"
#include "QnScreenShare/sender/QnLynSender.h"
#include "platform/rtp/RtpPacket.h"
#include "tests/fixtures/media/MediaTestUtil.h"

#include <QCoreApplication>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

constexpr double kToneHz = 1013;
constexpr double kSettleSeconds = 1;

int bindUdp(int port)
{
    const int fd = socket(AF_INET, SOCK_DGRAM, 0);
    if (fd < 0)
        return -1;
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

/// Receives on our four ports and on ffmpeg's until stopped; keeps the two sound streams' RTP.
class Listener
{
public:
    bool open(int ourBase, int ffmpegPort)
    {
        for (int i = 0; i < 4; ++i)
            m_fds.push_back(bindUdp(ourBase + i));
        m_fds.push_back(bindUdp(ffmpegPort));
        if (std::any_of(m_fds.begin(), m_fds.end(), [](int fd) { return fd < 0; }))
            return false;
        m_thread = std::thread([this] { run(); });
        return true;
    }
    ~Listener()
    {
        m_running = false;
        if (m_thread.joinable())
            m_thread.join();
        for (int fd : m_fds)
            if (fd >= 0)
                close(fd);
    }
    std::vector<ToneJudge::Packet> take(bool ours)
    {
        std::lock_guard<std::mutex> g(m_lock);
        return ours ? m_ours : m_ffmpeg;
    }

private:
    void run()
    {
        std::vector<pollfd> fds;
        for (int fd : m_fds)
            fds.push_back({fd, POLLIN, 0});
        uint8_t buf[2048];
        while (m_running) {
            if (poll(fds.data(), fds.size(), 50) <= 0)
                continue;
            for (size_t i = 0; i < fds.size(); ++i) {
                if (!(fds[i].revents & POLLIN))
                    continue;
                const ssize_t n = recv(fds[i].fd, buf, sizeof buf, MSG_DONTWAIT);
                // Our sound is on the third port; ffmpeg's on the fifth. The rest is drained.
                if (n <= 0 || (i != 2 && i != 4))
                    continue;
                qnrtp::RtpHeader h;
                if (qnrtp::parseRtp(buf, int(n), h) != qnrtp::ParseStatus::Used)
                    continue;
                ToneJudge::Packet p{h.seq, h.timestamp, h.marker,
                                    std::vector<uint8_t>(h.payload, h.payload + h.payloadSize)};
                std::lock_guard<std::mutex> g(m_lock);
                (i == 2 ? m_ours : m_ffmpeg).push_back(std::move(p));
            }
        }
    }

    std::vector<int> m_fds;
    std::atomic<bool> m_running{true};
    std::thread m_thread;
    std::mutex m_lock;
    std::vector<ToneJudge::Packet> m_ours, m_ffmpeg; // m_lock
};

QProcess *start(const QStringList &args)
{
    auto *p = new QProcess;
    p->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p->start("ffmpeg", args);
    p->waitForStarted(5000);
    return p;
}

double percentile(std::vector<double> v, double q)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, size_t(q * double(v.size() - 1) + 0.5))];
}

void printSide(const char *name, const ToneJudge::Verdict &v, size_t packets)
{
    std::printf("  %-6s: %zu packets, %d lost in transit, %d phase steps%s%s%s, tone silent %d times\n", name,
                packets, v.lostInTransit, v.phaseSteps, v.where.empty() ? "" : " (", v.where.c_str(),
                v.where.empty() ? "" : ")", v.silences);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int seconds = argc > 1 ? std::max(5, atoi(argv[1])) : 60;
    if (qEnvironmentVariableIsEmpty("PULSE_SERVER") || qEnvironmentVariableIsEmpty("DISPLAY")) {
        std::fprintf(stderr, "run inside the test environment (scripts/bench): no sound server or display\n");
        return 2;
    }
    const int remote = MediaTestUtil::freePortBlock();
    const int local = MediaTestUtil::freePortBlock();
    const int ffmpegPort = MediaTestUtil::freePortBlock();
    Listener listener;
    if (remote < 0 || local < 0 || ffmpegPort < 0 || !listener.open(remote, ffmpegPort)) {
        std::fprintf(stderr, "no free ports\n");
        return 1;
    }

    // The tone plays with a quarter of a second buffered, so a player held up briefly never lets
    // the sink fall silent.
    QProcess *tone = start({"-nostdin",
                            "-hide_banner",
                            "-loglevel",
                            "error",
                            "-re",
                            "-f",
                            "lavfi",
                            "-i",
                            QString("sine=frequency=%1:sample_rate=48000").arg(kToneHz),
                            "-t",
                            QString::number(seconds + 10),
                            "-ac",
                            "2",
                            "-buffer_duration",
                            "250",
                            "-f",
                            "pulse",
                            "-device",
                            "cast_sink",
                            "bench-tone"});
    QThread::msleep(500);

    // Our sender: a small, slow screen capture beside the sound, which is what is judged.
    QTemporaryDir dir;
    auto *capture = new ScreenCapture(dir.filePath("QnConfig.ini"), nullptr);
    capture->setScreens({QRect(0, 0, 320, 180)}, 0, 1.0);
    QnLynSender sender(nullptr, nullptr, capture);
    std::mutex probeLock;
    std::vector<std::pair<double, double>> leadsMs; // probeLock: seconds into the run, lead
    QnRtpStats lastStats;                           // probeLock
    const auto t0 = std::chrono::steady_clock::now();
    sender.setSoundProbe([&](uint64_t, const QnRtpStats &stats) {
        std::lock_guard<std::mutex> g(probeLock);
        const double at = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        if (at > kSettleSeconds && stats.packetsSent != lastStats.packetsSent)
            leadsMs.push_back({at, double(stats.soundLeadUs) / 1000});
        lastStats = stats;
    });
    QProcess *ff = start({"-nostdin",
                          "-hide_banner",
                          "-loglevel",
                          "error",
                          "-f",
                          "pulse",
                          "-fragment_size",
                          "1920",
                          "-i",
                          "cast_sink.monitor",
                          "-t",
                          QString::number(seconds),
                          "-c:a",
                          "libopus",
                          "-b:a",
                          "64k",
                          "-frame_duration",
                          "10",
                          "-application",
                          "audio",
                          "-ac",
                          "2",
                          "-ar",
                          "48000",
                          "-f",
                          "rtp",
                          QString("rtp://127.0.0.1:%1").arg(ffmpegPort)});
    if (!sender.startSender(0, 320, 180, 5, QStringLiteral("127.0.0.1"), remote, local)) {
        std::fprintf(stderr, "the sender does not start\n");
        return 1;
    }
    QThread::sleep(unsigned(seconds));
    sender.stopSender();
    sender.setSoundProbe({});
    ff->waitForFinished(30000);
    tone->kill();
    tone->waitForFinished(5000);
    QThread::msleep(200);

    const ToneJudge judge(kToneHz, 48000);
    const auto oursPackets = listener.take(true);
    const auto ffPackets = listener.take(false);
    const ToneJudge::Verdict ours = judge.judge(oursPackets, kSettleSeconds);
    const ToneJudge::Verdict theirs = judge.judge(ffPackets, kSettleSeconds);
    std::printf("a steady %.0f Hz tone in the sink for %d s, recorded by both at once; judged from %.0f s "
                "into each stream\n",
                kToneHz, seconds, kSettleSeconds);
    printSide("ours", ours, oursPackets.size());
    printSide("ffmpeg", theirs, ffPackets.size());
    {
        std::lock_guard<std::mutex> g(probeLock);
        // How far the capture stamps lay ahead of where the reports map them (negative: behind),
        // in all and in each stretch of 30 s: where the sound maps against when it was captured.
        std::vector<double> all;
        std::string stretches;
        for (double from = 0; from < seconds; from += 30) {
            std::vector<double> part;
            for (const auto &l : leadsMs)
                if (l.first >= from && l.first < from + 30)
                    part.push_back(l.second);
            all.insert(all.end(), part.begin(), part.end());
            char text[48];
            std::snprintf(text, sizeof text, " %.0f..%.0f", percentile(part, 0), percentile(part, 1));
            if (!part.empty())
                stretches += text;
        }
        std::printf("  ours: capture stamps ahead of where the reports map them (ms): min %.1f, median %.1f, "
                    "max %.1f; "
                    "by 30 s:%s; sender counted %llu packets left out, %llu clock moves in all\n",
                    percentile(all, 0), percentile(all, 0.5), percentile(all, 1), stretches.c_str(),
                    static_cast<unsigned long long>(lastStats.soundSkipped),
                    static_cast<unsigned long long>(lastStats.clockMoves));
    }
    std::printf("continuity ours: %d pieces left out, %d clock moves in %.0f s\n", ours.piecesLeftOut,
                ours.clockMoves, ours.seconds);
    std::printf("continuity ffmpeg: %d pieces left out in %.0f s\n", theirs.piecesLeftOut, theirs.seconds);
    delete ff;
    delete tone;
    return 0;
}
