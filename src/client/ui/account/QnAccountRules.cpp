/*
 * Holds the account pages' shared checks: phone number and password formats, the eye icon style
 * for a password field, reads of the server's JSON reply, the refusal text shown to the user, the
 * head-picture size limit and which URLs may be opened.
 */
#include "client/ui/account/QnAccountRules.h"

#include <QJsonValue>
#include <QRegularExpression>

namespace QnAccountRules {

// Takes exactly 11 digits: a leading 1, a two-digit group from the listed alternatives, then eight
// digits; "13812345678" is 1, 38, 12345678 and passes, while a 10-digit text fails.
bool isPhoneNumber(const QString &text)
{
    // Anchored to the whole text: "$" alone would also match before a final line feed.
    static const QRegularExpression re(QRegularExpression::anchoredPattern(
        QStringLiteral("1([358][0-9]|4[579]|66|7[0135678]|9[89])[0-9]{8}")));
    return re.match(text).hasMatch();
}

// 6 to 16 ASCII letters, digits or underscores; anchored, so "abc 1234" fails because of the
// space.
bool isValidPassword(const QString &text)
{
    static const QRegularExpression re(
        QRegularExpression::anchoredPattern(QStringLiteral("[0-9a-zA-Z_]{6,16}")));
    return re.match(text).hasMatch();
}

QString eyeStyle(EyeState state)
{
    switch (state) {
    case EyeState::Hidden:
        return QStringLiteral(
            "QLabel{border:0px;background:#F0F0F0;image: url(:/img/hidepass.svg);padding:10px;}");
    case EyeState::Shown:
        return QStringLiteral(
            "QLabel{border:0px;background:#F0F0F0;image: url(:/img/showpass.svg);padding:10px;}");
    case EyeState::NoIcon:
        break;
    }
    return QStringLiteral("QLabel{border:0px;background:#F0F0F0;padding:10px;}");
}

EyeState eyeStateFor(const QString &text, QLineEdit::EchoMode mode)
{
    // An empty field gets no eye at all; otherwise Normal echo shows the open eye and every other
    // echo mode shows the closed one.
    if (text.isEmpty())
        return EyeState::NoIcon;
    return mode == QLineEdit::Normal ? EyeState::Shown : EyeState::Hidden;
}

int replyCode(const QJsonObject &reply)
{
    return reply.value(QStringLiteral("code")).toInt(0);
}

QString dataString(const QJsonObject &reply)
{
    return reply.value(QStringLiteral("data")).toString();
}

QString refusalText(const HttpResultInfo &result, const QString &fallback)
{
    // The server's own message wins, trimmed and cut to its first 60 characters; a blank or
    // missing "msg" gives the caller's fallback.
    const QString msg = result.replyObject.value(QStringLiteral("msg")).toString().trimmed();
    if (msg.isEmpty())
        return fallback;
    return msg.left(60);
}

bool isHeadImageTooLarge(qint64 bytes)
{
    // Integer division truncates, so 10.9 MiB gives 10 and passes while 11 MiB gives 11 and is
    // refused.
    return bytes / 1024 / 1024 > 10;
}

bool isOpenableWebUrl(const QUrl &url)
{
    // Only http or https (any letter case) with a non-empty host count as openable.
    if (!url.isValid() || url.host().isEmpty())
        return false;
    const QString scheme = url.scheme().toLower();
    return scheme == QLatin1String("http") || scheme == QLatin1String("https");
}

} // namespace QnAccountRules
