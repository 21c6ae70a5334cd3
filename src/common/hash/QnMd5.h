#pragma once

#include <QString>

/// MD5 digests as the cloud and the updater service write them. Pure functions; any thread.
namespace QnMd5 {

/// True for exactly 32 hexadecimal digits (either case), the written form of an MD5 digest.
bool isHexDigest(const QString &text);

} // namespace QnMd5
