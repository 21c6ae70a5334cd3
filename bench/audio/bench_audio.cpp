// Continuity of the mirrored sound: a steady chord plays into the sink while our sender
// (QnLynSender's sound stream: loopback -> queue -> task timer -> Opus -> RtpSender) and ffmpeg
// (-f pulse -> libopus in 10 ms frames -> RTP) record the same sink's monitor at the same time.
// Both RTP streams are decoded in sequence order and the tones' phases are read every 10 ms: a
// piece left out turns them. Our RTP timestamps are judged too: every step other than one packet
// is a move of the media clock, which a receiver that plays by timestamps hears as a gap. Beside
// that: the CPU of our sound path against ffmpeg's recorder, our delay from capture to send, and
// what stops of the sink (--pause-at) do to both.
//
// Run inside the test namespace (Xvfb display, PulseAudio with the default null sink "cast_sink"):
//   bash scripts/bench bench_audio [seconds] [--pause-at S[,S...] --pause-ms MS[,MS...]]
//   bash scripts/bench bench_audio --selftest
#include "bench/audio/Chord.h"
#include "bench/audio/RtpListener.h"
#include "bench/audio/SelfTest.h"
#include "bench/audio/SoundLog.h"
#include "bench/audio/ThreadCpu.h"
#include "bench/audio/ToneJudge.h"

#include "QnScreenShare/screencapture/ScreenCapture.h"
#include "QnScreenShare/sender/QnLynSender.h"
#include "platform/rtp/RtpPacket.h"
#include "tests/fixtures/media/MediaTestUtil.h"

#include <QCoreApplication>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

namespace {

constexpr double kSettleSeconds = 1;
/// The threads that carry our sound: the loopback recording, the task timer (queue, Opus, RTP
/// send) and the sound stream's RTP/RTCP thread.
const char *const kSoundThreads[] = {"qn-loopback", "qn-tasktimer", "qn-rtp-opus"};

struct Options
{
    int seconds = 60;
    std::vector<SinkPause> pauses;
};

std::vector<double> numbers(const char *list)
{
    std::vector<double> out;
    for (const char *p = list; *p;) {
        char *end = nullptr;
        out.push_back(std::strtod(p, &end));
        p = *end == ',' ? end + 1 : end + std::strlen(end);
    }
    return out;
}

bool parse(int argc, char **argv, Options &o)
{
    std::vector<double> at, ms;
    for (int i = 1; i < argc; ++i) {
        const bool hasValue = i + 1 < argc;
        if (!std::strcmp(argv[i], "--pause-at") && hasValue) {
            for (double v : numbers(argv[++i]))
                at.push_back(v);
        } else if (!std::strcmp(argv[i], "--pause-ms") && hasValue) {
            for (double v : numbers(argv[++i]))
                ms.push_back(v);
        } else if (i == 1 && std::atoi(argv[i]) > 0) {
            o.seconds = std::max(5, std::atoi(argv[i]));
        } else {
            return false;
        }
    }
    if (!at.empty() && ms.empty())
        return false;
    // Each pause takes its own length, or the last one given.
    for (size_t i = 0; i < at.size(); ++i)
        o.pauses.push_back({at[i], int(ms[std::min(i, ms.size() - 1)])});
    std::sort(o.pauses.begin(), o.pauses.end(),
              [](const SinkPause &a, const SinkPause &b) { return a.at < b.at; });
    return std::all_of(o.pauses.begin(), o.pauses.end(),
                       [&](const SinkPause &p) { return p.at >= 2 && p.ms > 0 && p.at < o.seconds - 1; });
}

QProcess *startFfmpeg(const QStringList &args)
{
    auto *p = new QProcess;
    p->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p->start("ffmpeg", QStringList{"-nostdin", "-hide_banner", "-loglevel", "error"} + args);
    p->waitForStarted(5000);
    return p;
}

/// The chord, played with two seconds buffered, so a player held up even on a loaded machine never lets
/// the sink fall silent.
QProcess *playChord(int seconds)
{
    QStringList terms;
    for (double f : chordTones())
        terms << QString("%1*sin(2*PI*%2*t)").arg(kToneAmplitude).arg(f, 0, 'f', 2);
    return startFfmpeg({"-re", "-f", "lavfi", "-i", QString("aevalsrc=%1:s=48000").arg(terms.join('+')), "-t",
                        QString::number(seconds), "-ac", "2", "-buffer_duration", "2000", "-f", "pulse",
                        "-device", "cast_sink", "bench-chord"});
}

void suspendSink(bool suspended)
{
    QProcess::execute("pactl", {"suspend-sink", "cast_sink", suspended ? "1" : "0"});
}

void sleepUntil(uint64_t ms)
{
    const uint64_t now = qnrtp::steadyMs();
    if (ms > now)
        QThread::msleep(unsigned(ms - now));
}

void printSide(const char *name, const ToneJudge::Verdict &v, size_t packets, uint64_t originMs)
{
    const std::string where = ToneJudge::describe(v.steps, false, 8, originMs);
    std::printf("  %-6s: %zu packets, %d lost in transit, %d phase steps%s%s%s, chord silent %d times, "
                "phase noise %.1f deg\n",
                name, packets, v.lostInTransit, v.phaseSteps, where.empty() ? "" : " (", where.c_str(),
                where.empty() ? "" : ")", v.silences, v.noise);
}

void printCpu(const CpuSnapshot &from, const CpuSnapshot &to)
{
    const std::vector<ThreadUse> use = threadUse(from, to);
    std::printf("  threads of this process (%% of one core over %.1f s):", to.atSeconds - from.atSeconds);
    for (const ThreadUse &t : use)
        std::printf(" %s %.2f;", t.name.c_str(), t.percent);
    std::printf("\n");
    double ours = 0;
    std::string items;
    for (const char *name : kSoundThreads) {
        double sum = 0;
        for (const ThreadUse &t : use)
            sum += t.name == name ? t.percent : 0;
        ours += sum;
        char item[48];
        std::snprintf(item, sizeof item, "%s%s %.2f", items.empty() ? "" : " + ", name, sum);
        items += item;
    }
    const double theirs = peerUse(from, to);
    std::printf(
        "cpu of the sound: ours %.2f%% of one core (%s), ffmpeg's recorder %.2f%%: %.2fx ffmpeg's CPU\n",
        ours, items.c_str(), theirs, theirs > 0 ? ours / theirs : 0.0);
}

} // namespace

int main(int argc, char **argv)
{
    if (argc > 1 && !std::strcmp(argv[1], "--selftest"))
        return runSelfTest();
    QCoreApplication app(argc, argv);
    Options options;
    if (!parse(argc, argv, options)) {
        std::fprintf(stderr, "usage: bench_audio [seconds] [--pause-at S[,S...] --pause-ms MS[,MS...]]\n");
        return 2;
    }
    const int seconds = options.seconds;
    if (qEnvironmentVariableIsEmpty("PULSE_SERVER") || qEnvironmentVariableIsEmpty("DISPLAY")) {
        std::fprintf(stderr, "run inside the test environment (scripts/bench): no sound server or display\n");
        return 2;
    }
    const int remote = MediaTestUtil::freePortBlock();
    const int local = MediaTestUtil::freePortBlock();
    const int ffmpegPort = MediaTestUtil::freePortBlock();
    RtpListener listener;
    if (remote < 0 || local < 0 || ffmpegPort < 0 || !listener.open(remote, ffmpegPort)) {
        std::fprintf(stderr, "no free ports\n");
        return 1;
    }
    QProcess *chord = playChord(seconds + 10);
    QThread::msleep(2500); // the player's buffer fills before the sink plays it

    // Our sender: a small, slow screen capture beside the sound, which is what is judged. Its
    // sound capture is the platform one, made here so that its loopback queue can be read.
    QTemporaryDir dir;
    auto *capture = new ScreenCapture(dir.filePath("QnConfig.ini"), nullptr);
    capture->setScreens({QRect(0, 0, 320, 180)}, 0, 1.0);
    auto audio = std::make_unique<QnAudioCaptrue>();
    webrtc::RtcSoundCardCapture &loopback = audio->capture().loopback();
    QnLynSender sender(nullptr, std::move(audio), capture);
    std::mutex probeLock;
    std::vector<SoundRecord> log; // probeLock
    log.reserve(size_t(seconds) * 110);
    sender.setSoundProbe([&](uint64_t captureMs, const QnRtpStats &stats) {
        const SoundRecord r{qnrtp::steadyMs(), captureMs,          stats.packetsSent,
                            stats.clockMoves,  stats.soundSkipped, loopback.queuedFrames(),
                            stats.soundLeadUs};
        std::lock_guard<std::mutex> g(probeLock);
        log.push_back(r);
    });
    // ffmpeg records a little longer than the run; it is stopped once the CPU was read.
    QProcess *ff = startFfmpeg({"-f",
                                "pulse",
                                "-fragment_size",
                                "1920",
                                "-i",
                                "cast_sink.monitor",
                                "-t",
                                QString::number(seconds + 5),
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
    const uint64_t t0 = qnrtp::steadyMs();
    sleepUntil(t0 + uint64_t(kSettleSeconds * 1000));
    const CpuSnapshot cpuFrom = CpuSnapshot::take(long(ff->processId()));
    ToneJudge::Windows windows, delayWindows;
    for (SinkPause &p : options.pauses) {
        sleepUntil(t0 + uint64_t(p.at * 1000));
        p.startMs = qnrtp::steadyMs();
        suspendSink(true);
        sleepUntil(p.startMs + uint64_t(p.ms));
        suspendSink(false);
        p.resumeMs = qnrtp::steadyMs();
        windows.push_back({p.startMs, p.resumeMs + kAfterResumeMs});
        delayWindows.push_back({p.startMs, p.resumeMs + kStampWatchMs});
    }
    sleepUntil(t0 + uint64_t(seconds) * 1000);
    const CpuSnapshot cpuTo = CpuSnapshot::take(long(ff->processId()));
    // What arrives once our recording stops is not judged: its leaving the sink can disturb the
    // other recording.
    const uint64_t stopMs = qnrtp::steadyMs();
    sender.stopSender();
    sender.setSoundProbe({});
    ff->terminate();
    ff->waitForFinished(10000);
    chord->kill();
    chord->waitForFinished(5000);
    QThread::msleep(200);

    const ToneJudge judge(chordTones(), 48000);
    const auto oursPackets = listener.take(true, stopMs);
    const auto ffPackets = listener.take(false, stopMs);
    const ToneJudge::Verdict ours = judge.judge(oursPackets, kSettleSeconds, windows);
    const ToneJudge::Verdict theirs = judge.judge(ffPackets, kSettleSeconds, windows);
    std::printf(
        "a chord of %zu tones in the sink for %d s, recorded by both at once; judged from %.0f s into "
        "each stream\n",
        chordTones().size(), seconds, kSettleSeconds);
    printSide("ours", ours, oursPackets.size(), t0);
    printSide("ffmpeg", theirs, ffPackets.size(), t0);
    std::lock_guard<std::mutex> g(probeLock);
    const SoundRecord last = log.empty() ? SoundRecord() : log.back();
    std::printf("%s\n", describeLead(log, t0 + uint64_t(kSettleSeconds * 1000)).c_str());
    std::printf("  ours: sender counted %llu packets sent, %llu left out, %llu clock moves in all\n",
                static_cast<unsigned long long>(last.packetsSent),
                static_cast<unsigned long long>(last.skipped),
                static_cast<unsigned long long>(last.clockMoves));
    for (const SinkPause &p : options.pauses)
        std::printf("%s\n", describePause(p, t0, log, oursPackets, ffPackets, ours, theirs).c_str());
    if (!options.pauses.empty())
        std::printf("  readings and clock moves that arrived from each pause to %llu ms after it are not "
                    "counted below\n",
                    static_cast<unsigned long long>(kAfterResumeMs));
    printCpu(cpuFrom, cpuTo);
    std::printf("%s\n", describeDelay(log, t0 + uint64_t(kSettleSeconds * 1000), delayWindows).c_str());
    std::printf("continuity ours: %d pieces left out, %d clock moves in %.0f s\n", ours.piecesLeftOut,
                ours.clockMoves, ours.seconds);
    std::printf("continuity ffmpeg: %d pieces left out in %.0f s\n", theirs.piecesLeftOut, theirs.seconds);
    delete ff;
    delete chord;
    return 0;
}
