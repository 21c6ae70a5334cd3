// Check replies as the cloud update service may send them: the envelope, the offer's fields, the
// size rule and the version rule against the running version.
#include "update/src/UpdateCheck.h"

#include <QByteArray>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    UpdateOffer offer;
    if (!UpdateCheck::parseReply(QByteArray::fromRawData(reinterpret_cast<const char *>(data), int(size)),
                                 &offer))
        return 0;
    if (offer.totalSize < 0)
        __builtin_trap(); // a size is a count of bytes
    const int state = UpdateCheck::evaluateState(offer.version, QStringLiteral("1"), QStringLiteral("0"),
                                                 QStringLiteral("6"), offer.force);
    if (state < -1 || state > 2)
        __builtin_trap();
    return 0;
}
