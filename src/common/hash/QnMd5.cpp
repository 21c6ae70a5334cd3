/*
 * Checks whether a text is written as an MD5 digest: exactly 32 hexadecimal characters.
 */
#include "common/hash/QnMd5.h"

namespace QnMd5 {

bool isHexDigest(const QString &text)
{
    if (text.size() != 32)
        return false;
    for (const QChar c : text) {
        const ushort u = c.unicode();
        if (!((u >= '0' && u <= '9') || (u >= 'a' && u <= 'f') || (u >= 'A' && u <= 'F')))
            return false;
    }
    return true;
}

} // namespace QnMd5
