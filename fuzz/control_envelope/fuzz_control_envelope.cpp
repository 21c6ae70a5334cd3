// Control envelope parsers and the handler of the peer's requests, fed arbitrary bytes.
#include "lyn/control/QnLynControlEnvelope.h"
#include "lyn/control/QnLynHttp.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <cstdint>
#include <cstdlib>

namespace {
/// The handler and what it needs, made on the first input and torn down in order when the process
/// exits (libFuzzer and the replay driver both end with exit()). Not function-local statics: their
/// destructors would run after one another in no order we control, the handler's while Qt's network
/// threads, which the application object stops, are still running.
struct Harness
{
    int argc = 1;
    char name[22] = "fuzz_control_envelope";
    char *argv[2] = {name, nullptr};
    QCoreApplication app{argc, argv};
    QTemporaryDir dir;
    QnLynHttp *http = nullptr; // deleted before the application object

    Harness()
    {
        http = new QnLynHttp(dir.filePath("setting.ini"));
        http->setPeerGraceMs(1);
        // No save folder: file lists are refused, so nothing is written while fuzzing.
    }
    ~Harness() { delete http; }
};

Harness *harness = nullptr;

QnLynHttp *handler()
{
    if (!harness) {
        harness = new Harness;
        // Registered after Qt's own exit-time cleanups that the handler's making set up, so it
        // runs before them: the handler first, then the application object, which ends Qt's
        // threads.
        std::atexit([] {
            delete harness;
            harness = nullptr;
        });
    }
    return harness->http;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray input(reinterpret_cast<const char *>(data), int(size));
    QnLynControl::parseAnswer(input);
    QnLynControl::parseAnswerHead(input);
    const QnLynControl::Request request = QnLynControl::parseRequest(input);
    QnLynControl::isSafePeerId(request.userId);
    QnLynControl::isSafeFileName(request.data.value(QLatin1String("url")).toString());
    handler()->handleData(input);
    return 0;
}
