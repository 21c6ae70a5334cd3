/*
 * Talks to the account gateway over HTTP for password login, QR login, phone verification codes,
 * password reset and registration. Each request is built by get() or post(), which add the common
 * headers. handle() parses the reply and calls that step's lambda, and results reach the UI as
 * signals. Password login chains four requests (account exists, device login type, login, personal
 * info), each one starting the next on success. QR login uses two timers: a countdown that fetches
 * a fresh code id when it runs out, and a poll that asks whether the code has been confirmed;
 * m_qrReplies and m_qrRun let stopQR abort requests in flight and drop a late sign-in. m_token and
 * m_user are shared state that successful login replies set.
 */
#include "qnloginbase/src/Interface/HttpSession.h"

#include "common/log/QnLog.h"
#include "qnloginbase/src/Interface/AccountServiceConstants.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QLoggingCategory>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>
#include <QUrl>

#include <utility>

Q_LOGGING_CATEGORY(lcSession, "qn.login.session")

using namespace QnAccountService;

namespace {

// The number of countdown ticks a code id lives; at a 1000 ms tick that is 60 s before a new id is
// fetched.
constexpr int kQrLifeTicks = 60;
const char kDefaultHead[] = ":/RiDovud/res/icon/default_head.png";

// Turns a Latin-1 endpoint constant into a QString path.
QString path(const char *p)
{
    return QString::fromLatin1(p);
}

} // namespace

HttpSession *HttpSession::instance()
{
    // One per process, never destroyed: pages and the root window hold it until exit.
    static HttpSession *const session = new HttpSession();
    return session;
}

HttpSession::HttpSession(QObject *parent)
    : QObject(parent)
    , m_nam(new QNetworkAccessManager(this))
    , m_gatewayBaseUrl(QnAccountService::gatewayBaseUrl())
{
    // Registered so that VerifyType can travel in queued signals and QVariants.
    qRegisterMetaType<VerifyType>();
    // Redirects are not followed: a redirected request fails like any other non-JSON reply.
    m_nam->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
    // One relay for the life of the session, whatever the number of logins.
    connect(&m_user, &QnBoard::User::finish, this, &HttpSession::updateHeadIcon);
}

HttpSession::~HttpSession() = default;

// Intervals apply at once to timers that already exist; before startQR they are only stored for
// when the timers are created.
void HttpSession::setQrIntervals(int countdownTickMs, int pollMs)
{
    m_countdownTickMs = countdownTickMs;
    m_pollMs = pollMs;
    if (m_countdownTimer)
        m_countdownTimer->setInterval(m_countdownTickMs);
    if (m_pollTimer)
        m_pollTimer->setInterval(m_pollMs);
}

bool HttpSession::isQrPolling() const
{
    // False until startQR has created the timer.
    return m_pollTimer && m_pollTimer->isActive();
}

bool HttpSession::isQrCountingDown() const
{
    return m_countdownTimer && m_countdownTimer->isActive();
}

QNetworkReply *HttpSession::get(const QString &path)
{
    QNetworkRequest request(QUrl(m_gatewayBaseUrl + path, QUrl::TolerantMode));
    // A request aborts with an error when no data moves for m_transferTimeoutMs.
    request.setTransferTimeout(m_transferTimeoutMs);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    request.setRawHeader(QByteArrayLiteral("device_type"), QByteArrayLiteral("client"));
    // Sent also while empty (before a login); a null value would drop the header.
    request.setRawHeader(QByteArrayLiteral("access_token"),
                         m_token.isEmpty() ? QByteArrayLiteral("") : m_token.toLatin1());
    qCDebug(lcSession) << "GET" << path.left(200);
    return m_nam->get(request);
}

QNetworkReply *HttpSession::post(const QString &path, const QJsonObject &body,
                                 const QHash<QByteArray, QByteArray> &headers)
{
    // Unlike get(), post() sends access_token only when the caller passes it in headers, as
    // postUserInfo does.
    QNetworkRequest request(QUrl(m_gatewayBaseUrl + path, QUrl::TolerantMode));
    request.setTransferTimeout(m_transferTimeoutMs);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    request.setRawHeader(QByteArrayLiteral("device_type"), QByteArrayLiteral("client"));
    // Caller headers are set after the defaults, so one with the same name replaces a default.
    for (auto it = headers.begin(); it != headers.end(); ++it)
        request.setRawHeader(it.key(), it.value());
    qCDebug(lcSession) << "POST" << path << "para:" << redactedForLog(body);
    return m_nam->post(request, QJsonDocument(body).toJson(QJsonDocument::Compact));
}

void HttpSession::handle(QNetworkReply *reply, const char *tag, Handler handler, bool secretData)
{
    connect(reply, &QNetworkReply::finished, this, [reply, tag, secretData, handler = std::move(handler)] {
        // The body is read before deleteLater; deletion is deferred, so error() below is still
        // valid.
        const QByteArray body = reply->readAll();
        reply->deleteLater();
        // A network error is only logged; the ok given to the handler comes from parseReply alone.
        if (reply->error() != QNetworkReply::NoError)
            qCDebug(lcSession) << tag << "network error" << int(reply->error());
        SessionReply parsed;
        const bool ok = parseReply(body, parsed);
        if (secretData) // the payload itself is a credential (a QR code id)
            qCDebug(lcSession) << tag << "code" << parsed.code << "data"
                               << QnLog::redacted(parsed.dataString());
        else
            qCDebug(lcSession) << tag << redactedForLog(body);
        // The handler runs for every finished reply, including aborted ones, so each handler must
        // check whether its flow is still current.
        handler(parsed, ok);
    });
}

void HttpSession::setToken(const QString &token)
{
    m_token = token;
    // The token is mirrored as the application's "token" property; this is skipped when no
    // application object exists.
    if (QCoreApplication *app = QCoreApplication::instance())
        app->setProperty("token", token);
}

void HttpSession::setUser(const QJsonObject &object)
{
    // fromJson takes a string, so the object goes through compact JSON text.
    m_user = QnBoard::User::fromJson(QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact)));
    // The default head is shown until a download replaces it.
    m_user.localHeadPath = QString::fromLatin1(kDefaultHead);
    m_user.headPath =
        QnBoard::User::avatarUrl(m_gatewayBaseUrl, object.value(QLatin1String("headPath")).toString())
            .toString(QUrl::FullyEncoded);
    // Without a usable URL listeners are told at once with the user's uuid instead of waiting for
    // a download.
    if (m_user.headPath.isEmpty()) {
        qCDebug(lcSession) << "no usable head image path; the default head stays";
        emit updateHeadIcon(m_user.uuid);
        return;
    }
    // Completion arrives through User::finish, which the constructor connects once to
    // updateHeadIcon.
    m_user.downloadAvatar();
}

// Password login --------------------------------------------------------------------------------

void HttpSession::checkAccount(const QString &username, const QString &password)
{
    m_accountNotRegistered = 0; // the flag describes this check only
    // The first step asks whether the number is in use; data "0" means it is not registered.
    QNetworkReply *reply = post(path(kPhoneIsUse), {{QStringLiteral("username"), username}});
    handle(reply, "step1:", [this, username, password](const SessionReply &r, bool ok) {
        if (!ok) {
            emit loginResult(false, tr("Login abnormal, please try again"));
        } else if (r.dataString() == QLatin1String("0")) {
            m_accountNotRegistered = 1;
            emit loginResult(false, tr("Mobile phone number is not registered"));
        } else {
            // Username and password are carried by capture from step to step.
            checkAuthority(username, password);
        }
    });
}

void HttpSession::checkAuthority(const QString &username, const QString &password)
{
    QNetworkReply *reply = post(path(kDeviceTypeLogin), {{QStringLiteral("username"), username},
                                                         {QStringLiteral("loginType"), QStringLiteral("1")}});
    // Only the outcome of this step matters; the reply's data is ignored.
    handle(reply, "step2:", [this, username, password](const SessionReply &, bool ok) {
        if (ok)
            checkLogin(username, password);
        else
            emit loginResult(false, tr("Account password error"));
    });
}

void HttpSession::checkLogin(const QString &username, const QString &password)
{
    QNetworkReply *reply =
        post(path(kLogin), {{QStringLiteral("username"), username},
                            {QStringLiteral("password"), password},
                            {QStringLiteral("platformCode"), QLatin1String(kPlatformCode)}});
    handle(reply, "step3:", [this](const SessionReply &r, bool ok) {
        if (!ok) {
            // Code 2008 selects the does-not-exist message; any other failure reads as a password
            // error.
            emit loginResult(false, r.code == 2008 ? tr("The account does not exist or has been deleted")
                                                   : tr("Account password error"));
            return;
        }
        const QJsonObject data = r.dataObject();
        const QString token = data.value(QLatin1String("app_token")).toString();
        const QJsonValue user = data.value(QLatin1String("user"));
        if (token.isEmpty() || !user.isObject()) {
            // A success without a token or a user is no sign-in.
            qCWarning(lcSession) << "login reply without token or user";
            emit loginResult(false, tr("Login abnormal, please try again"));
            return;
        }
        // The token and user must be set first: postUserInfo sends m_token and m_user.uuid.
        setToken(token);
        setUser(user.toObject());
        checkUserInfo();
    });
}

QNetworkReply *HttpSession::postUserInfo()
{
    return post(path(kPersonalInfo), {{QStringLiteral("userId"), m_user.uuid}},
                {{QByteArrayLiteral("access_token"), m_token.toLatin1()}});
}

void HttpSession::checkUserInfo()
{
    handle(postUserInfo(), "step4:", [this](const SessionReply &, bool ok) {
        if (ok) {
            emit loginResult(true);
        } else {
            // A failed last step clears the token, so no half-finished login remains.
            setToken(QString());
            emit loginResult(false, tr("Account password error"));
        }
    });
}

// QR login --------------------------------------------------------------------------------------

void HttpSession::startQR()
{
    // The timers are created once and reused by every later QR run.
    if (!m_countdownTimer) {
        m_countdownTimer = new QTimer(this);
        m_countdownTimer->setInterval(m_countdownTickMs);
        connect(m_countdownTimer, &QTimer::timeout, this, &HttpSession::onCountdownTick);
    }
    if (!m_pollTimer) {
        m_pollTimer = new QTimer(this);
        m_pollTimer->setInterval(m_pollMs);
        connect(m_pollTimer, &QTimer::timeout, this, &HttpSession::onPollTick);
    }
    // The first id is fetched at once; the timers start only when its reply arrives.
    checkQR();
}

void HttpSession::stopQR()
{
    ++m_qrRun; // before the aborts below: their handlers must see the login ended
    haltQr();
}

void HttpSession::haltQr()
{
    // An empty id turns poll ticks and pending status handlers into no-ops.
    m_qrCodeId.clear();
    // The list is emptied before the aborts, so any reply tracked while they run lands in the
    // fresh list.
    const QList<QPointer<QNetworkReply>> replies = std::exchange(m_qrReplies, {});
    for (const QPointer<QNetworkReply> &reply : replies) {
        if (reply)
            reply->abort(); // finishes at once; its handler sees no id and does nothing
    }
    if (m_countdownTimer)
        m_countdownTimer->stop();
    if (m_pollTimer)
        m_pollTimer->stop();
}

QNetworkReply *HttpSession::trackQr(QNetworkReply *reply)
{
    // QPointer entries become null once a reply is deleted; removing them keeps the list from
    // growing with every poll.
    m_qrReplies.removeAll(nullptr);
    m_qrReplies.append(reply);
    return reply;
}

void HttpSession::checkQR()
{
    handle(
        trackQr(get(path(kCreateQrCodeId))), "checkQR:",
        [this](const SessionReply &r, bool ok) {
            // A failed fetch starts and restarts no timer, so no new id arrives until startQR runs
            // again.
            if (!ok)
                return;
            m_qrCodeId = r.dataString();
            emit loginQRRs(m_qrCodeId);
            qCDebug(lcSession) << "qrIdData = " << QnLog::redacted(m_qrCodeId);
            // start() restarts a timer that is already running, so both timers begin a full
            // interval from this reply.
            m_countdown = kQrLifeTicks;
            if (m_countdownTimer)
                m_countdownTimer->start(m_countdownTickMs);
            if (m_pollTimer)
                m_pollTimer->start(m_pollMs);
        },
        true);
}

void HttpSession::onCountdownTick()
{
    // The guard keeps the count from going below zero.
    if (m_countdown > 0)
        --m_countdown;
    // From 60, the 60th tick reaches 0: the countdown stops and a new id is fetched, while the
    // poll goes on with the old id until the reply replaces it.
    if (m_countdown == 0) {
        m_countdown = kQrLifeTicks;
        m_countdownTimer->stop();
        checkQR();
    }
}

void HttpSession::onPollTick()
{
    // There is no id before the first fetch returns or after haltQr.
    if (m_qrCodeId.isEmpty()) {
        qCDebug(lcSession) << "qrid=======";
        return;
    }
    pollQRStatus();
}

void HttpSession::pollQRStatus()
{
    if (m_qrCodeId.isEmpty())
        return;
    handle(trackQr(post(path(kQrCodeLoginStatus), {{QStringLiteral("qrCodeId"), m_qrCodeId}})),
           "qrStatus:", [this](const SessionReply &r, bool ok) {
               if (!ok || m_qrCodeId.isEmpty()) // failed, or the QR login has ended meanwhile
                   return;
               // A status reply carrying both a token and a user object means the code was scanned
               // and confirmed.
               const QJsonObject data = r.dataObject();
               const QString token = data.value(QLatin1String("token")).toString();
               const QJsonValue user = data.value(QLatin1String("user"));
               if (token.isEmpty() || !user.isObject())
                   return; // not confirmed yet
               haltQr();   // confirmed: no later poll may sign in again
               setToken(token);
               setUser(user.toObject());
               // setUser must come before finishQrLogin, whose request sends m_user.uuid.
               finishQrLogin();
           });
}

void HttpSession::finishQrLogin()
{
    // The run counter and token are captured so the handler can tell whether stopQR ran while the
    // request was in flight.
    const quint64 run = m_qrRun;
    const QString token = m_token;
    handle(trackQr(postUserInfo()), "step4:", [this, run, token](const SessionReply &, bool ok) {
        if (run != m_qrRun) {
            // The QR login was stopped (its page left) while this step ran: nobody signs in.
            qCDebug(lcSession) << "QR sign-in dropped: the QR login ended before its last step";
            // The token is cleared only if it is still the one this login set, so a token from a
            // later login stays.
            if (m_token == token)
                setToken(QString());
            return;
        }
        if (ok) {
            emit loginResult(true);
            return;
        }
        setToken(QString());
        startQR(); // the scanned code is spent: a new one, counted down and polled as before
        // The new code is requested before the failure is reported.
        emit loginResult(false, tr("Account password error"));
    });
}

// Phone codes, reset, registration ------------------------------------------------------------

void HttpSession::getVerifyCode(VerifyType type, const QString &phone)
{
    // The same number check as checkAccount; data "0" means the number is not registered.
    handle(post(path(kPhoneIsUse), {{QStringLiteral("username"), phone}}),
           "verifyCheck:", [this, type, phone](const SessionReply &r, bool ok) {
               if (!ok) {
                   qCDebug(lcSession) << "code request refused:" << r.msg << r.errorMsg;
                   emit getVerifyCodeRs(type, false, tr("Captcha retrieval failed"));
               } else if (type == VerifyType::ForgetPassword && r.dataString() == QLatin1String("0")) {
                   emit getVerifyCodeRs(type, false, tr("Mobile phone number is not registered"));
               } else if (type == VerifyType::Register && r.dataString() != QLatin1String("0")) {
                   emit getVerifyCodeRs(type, false, tr("Phone is use"));
               } else {
                   requestCode(type, phone);
               }
           });
}

void HttpSession::requestCode(VerifyType type, const QString &phone)
{
    // Every type other than ForgetPassword uses the registration endpoint.
    const char *base = type == VerifyType::ForgetPassword ? kForgetPassCode : kRegisterPhoneCaptcha;
    // The number is one path segment: anything but digits is percent-encoded.
    const QString target =
        path(base) + QLatin1Char('/') + QString::fromLatin1(QUrl::toPercentEncoding(phone));
    handle(get(target), "verifyCode:", [this, type](const SessionReply &r, bool ok) {
        if (ok) {
            emit getVerifyCodeRs(type, true);
        } else {
            qCDebug(lcSession) << "code not sent:" << r.msg << r.errorMsg;
            // The server's own message is passed through unchanged.
            emit getVerifyCodeRs(type, false, r.msg);
        }
    });
}

void HttpSession::checkVerifyCode(VerifyType type, const QString &phone, const QString &code)
{
    // The code is checked against the endpoint matching the type, and only the outcome is
    // reported.
    const char *target = type == VerifyType::ForgetPassword ? kCheckForgetPasswordCode : kCheckRegisterCode;
    handle(post(path(target), {{QStringLiteral("username"), phone}, {QStringLiteral("code"), code}}),
           "checkCode:", [this, type](const SessionReply &, bool ok) {
               if (ok)
                   emit checkVerifyCodeRs(type, true);
               else
                   emit checkVerifyCodeRs(type, false, tr("Captcha error"));
           });
}

void HttpSession::setUserPwd(VerifyType type, const QString &phone, const QString &password,
                             const QString &code)
{
    QNetworkReply *reply = nullptr;
    if (type == VerifyType::ForgetPassword) {
        reply = post(path(kForgetPassUpdate), {{QStringLiteral("code"), code},
                                               {QStringLiteral("username"), phone},
                                               {QStringLiteral("password"), password}});
    } else {
        // Registration sends the code as "captcha" and adds the client platform code.
        reply = post(path(kRegisterPhone), {{QStringLiteral("captcha"), code},
                                            {QStringLiteral("pfId"), QLatin1String(kClientPlatformCode)},
                                            {QStringLiteral("username"), phone},
                                            {QStringLiteral("password"), password}});
    }
    // A failed registration always reports the already-registered message, while a failed reset
    // passes on the server's message.
    handle(reply, "setUserPwd:", [this, type](const SessionReply &r, bool ok) {
        if (ok)
            emit setUserPwdRs(type, true);
        else if (type == VerifyType::Register)
            emit setUserPwdRs(type, false, tr("The phone number has been registered"));
        else
            emit setUserPwdRs(type, false, r.msg);
    });
}
