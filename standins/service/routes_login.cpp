// Sign-in: the QR code login, the signed SMS code, the phone login, the user's
// profile and logout.
//
// QR codes: generateQrCode makes a code in state "1" (waiting) with a picture
// at /digitalUser/wechat/qrImage?code=<id> (drawn for any non-empty id). Nobody scans it here, so the
// control endpoint /__control/login/qr plays the phone:
//   {"action": "scan"}                          "2" without a phone
//   {"action": "confirm", "userPhone": "138…"}  "2" with that phone
//   {"action": "cancel"} / {"action": "expire"} "3" / "4"
// ("webQrCode" names the code; the newest one is meant when it is missing.)
// allowLogin issues a token only for a code confirmed for the phone it names,
// once. A code older than "loginQrTtlSeconds" (default 300) reads as "4".
//
// SMS codes: sendSms checks "clientId", the HMAC-SHA256 "clientSign" over
// "orvanta-desktop|<phone>|<clientTimestamp>" under the SMS signing key, and a
// timestamp within "loginSmsSkewSeconds" (default 300) of now; the six-digit
// code is printed on the console (no phone receives it) and can be read back
// through /__control/login/sms {"userPhone"}. checkLogin accepts it within
// "loginSmsTtlSeconds" (default 300) and fails it for good after
// "loginSmsMaxAttempts" (default 5) wrong tries; a used code is gone.
//
// Login replies carry {"tokenType": "Bearer", "token"} unless "loginReplyForm"
// says "accessToken" ({"accessToken": "Bearer <token>"}) or "bareAccessToken"
// ({"accessToken": "<token>"}). getUserInfo answers for the token in the
// Authorization header: an issued token gives its phone's profile (also to a
// service started again: a token carries its phone under the SMS signing
// key's signature), a token revoked by logOut gets HTTP 403, any other token
// the stand-in's test account, no header the error "40100". "loginMinClientVersion" is the profile's
// "orvantaMinClientVersion".
#include "standin_service.h"

#include <QBuffer>
#include <QColor>
#include <QDateTime>
#include <QHash>
#include <QImage>
#include <QMessageAuthenticationCode>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QUrlQuery>
#include <cstdio>
#include <qrencode.h>

namespace {

constexpr char kClientId[] = "orvanta-desktop";

struct QrCode {
    QString status = QStringLiteral("1");
    QString userPhone;
    qint64 createdMs = 0;
    bool used = false;
};

struct SmsCode {
    QString code;
    qint64 issuedMs = 0;
    int failedAttempts = 0;
};

struct LoginState {
    QHash<QString, QrCode> qrCodes;
    QString newestQr;
    QHash<QString, SmsCode> smsCodes; // by phone
    QHash<QString, QString> tokens;   // token -> phone
    QSet<QString> revoked;
};

LoginState &login()
{
    static LoginState state;
    return state;
}

qint64 nowMs() { return QDateTime::currentMSecsSinceEpoch(); }

qint64 setting(const StandinService &svc, const char *key, qint64 fallback)
{
    const Json &state = const_cast<StandinService &>(svc).state();
    const auto it = state.find(key);
    return it != state.end() && it->is_number() ? it->get<qint64>() : fallback;
}

std::string settingText(const StandinService &svc, const char *key)
{
    const Json &state = const_cast<StandinService &>(svc).state();
    const auto it = state.find(key);
    return it != state.end() && it->is_string() ? it->get<std::string>() : std::string();
}

QString randomHex(int length)
{
    static const char kHex[] = "0123456789abcdef";
    QString out;
    for (int i = 0; i < length; ++i)
        out += QLatin1Char(kHex[QRandomGenerator::global()->bounded(16)]);
    return out;
}

// A member of the request's JSON object as text (numbers in their digits).
QString member(const StandinRequest &req, const char *key)
{
    if (!req.json || !req.json->is_object())
        return QString();
    const auto it = req.json->find(key);
    if (it == req.json->end() || it->is_null())
        return QString();
    if (it->is_string())
        return QString::fromStdString(it->get<std::string>());
    return QString::fromStdString(it->dump());
}

bool validPhone(const QString &phone)
{
    static const QRegularExpression re(QStringLiteral("^1[3-9]\\d{9}$"));
    return re.match(phone).hasMatch();
}

StandinReply failure(const char *code, const char *msg) { return StandinReply::envelope(nullptr, code, msg); }

// The address the caller used to reach the service, so pictures resolve for
// both "localhost" and "127.0.0.1".
QString baseOf(const StandinRequest &req)
{
    const QByteArray host = req.headers.value("host");
    return QStringLiteral("http://") + QString::fromLatin1(host.isEmpty() ? QByteArray("127.0.0.1") : host);
}

void expireIfOld(const StandinService &svc, QrCode &code)
{
    const qint64 ttl = setting(svc, "loginQrTtlSeconds", 300) * 1000;
    if (code.status != QLatin1String("4") && nowMs() - code.createdMs >= ttl)
        code.status = QStringLiteral("4");
}

// A login token names its phone under the service's signature, as a real
// service's token stays valid across its restarts: a stand-in started again
// (a new `./dev run`) still knows whose stored login it is given.
QString tokenSignature(const StandinService &svc, const QString &nonce, const QString &phone)
{
    const QByteArray text = nonce.toLatin1() + '|' + phone.toUtf8();
    return QString::fromLatin1(
        QMessageAuthenticationCode::hash(text, svc.options().smsSignKey.toUtf8(), QCryptographicHash::Sha256)
            .toHex()
            .left(32));
}

QString mintToken(const StandinService &svc, const QString &phone)
{
    const QString nonce = randomHex(32);
    return QStringLiteral("lt-%1.%2.%3").arg(nonce, phone, tokenSignature(svc, nonce, phone));
}

// The phone a token was minted for; empty for one this service did not sign.
QString phoneOfToken(const StandinService &svc, const QString &token)
{
    if (const auto it = login().tokens.constFind(token); it != login().tokens.cend())
        return *it;
    if (!token.startsWith(QLatin1String("lt-")))
        return QString();
    const QStringList parts = token.mid(3).split(QLatin1Char('.'));
    if (parts.size() != 3 || parts[1].isEmpty())
        return QString();
    return tokenSignature(svc, parts[0], parts[1]) == parts[2] ? parts[1] : QString();
}

StandinReply loginReply(const StandinService &svc, const QString &phone)
{
    const QString token = mintToken(svc, phone);
    login().tokens.insert(token, phone);
    const std::string form = settingText(svc, "loginReplyForm");
    Json data = Json::object();
    if (form == "accessToken") {
        data["accessToken"] = "Bearer " + token.toStdString();
    } else if (form == "bareAccessToken") {
        data["accessToken"] = token.toStdString();
    } else {
        data["tokenType"] = "Bearer";
        data["token"] = token.toStdString();
    }
    return StandinReply::envelope(data);
}

QByteArray qrPicture(const QString &text)
{
    const QByteArray utf8 = text.toUtf8();
    QRcode *code = QRcode_encodeString(utf8.constData(), 0, QR_ECLEVEL_M, QR_MODE_8, 1);
    if (!code)
        return {};
    constexpr int kScale = 8;
    constexpr int kMargin = 4;
    const int modules = code->width;
    const int side = (modules + 2 * kMargin) * kScale;
    QImage image(side, side, QImage::Format_RGB32);
    image.fill(Qt::white);
    for (int y = 0; y < modules; ++y) {
        for (int x = 0; x < modules; ++x) {
            if (!(code->data[y * modules + x] & 1))
                continue;
            for (int dy = 0; dy < kScale; ++dy)
                for (int dx = 0; dx < kScale; ++dx)
                    image.setPixel((x + kMargin) * kScale + dx, (y + kMargin) * kScale + dy, qRgb(0, 0, 0));
        }
    }
    QRcode_free(code);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return png;
}

StandinReply generateQrCode(StandinService &, const StandinRequest &req)
{
    const QString id = QStringLiteral("qr-") + randomHex(16);
    QrCode code;
    code.createdMs = nowMs();
    login().qrCodes.insert(id, code);
    login().newestQr = id;
    Json data = Json::object();
    data["webQrCode"] = id.toStdString();
    data["webQrCodeUrl"] = (baseOf(req) + QStringLiteral("/digitalUser/wechat/qrImage?code=") + id).toStdString();
    return StandinReply::envelope(data);
}

StandinReply qrImage(StandinService &, const StandinRequest &req)
{
    // Any code draws its picture, also one a test scripted into generateQrCode
    // (the picture only carries the id; the state machine stays with the codes issued).
    const QString id = QUrlQuery(req.query).queryItemValue(QStringLiteral("code"));
    if (id.isEmpty())
        return StandinReply::text("no code\n", 404);
    const QByteArray png = qrPicture(QStringLiteral("orvanta-login:") + id);
    if (png.isEmpty())
        return StandinReply::text("cannot draw\n", 500);
    return StandinReply::text(png, 200, "image/png");
}

StandinReply qrCodeStatus(StandinService &svc, const StandinRequest &req)
{
    auto it = login().qrCodes.find(member(req, "webQrCode"));
    if (it == login().qrCodes.end())
        return failure("40004", "二维码不存在");
    expireIfOld(svc, *it);
    Json data = Json::object();
    data["webQrCodeStatus"] = it->status.toStdString();
    data["userPhone"] = it->userPhone.toStdString();
    return StandinReply::envelope(data);
}

StandinReply allowLogin(StandinService &svc, const StandinRequest &req)
{
    const QString phone = member(req, "userPhone");
    auto it = login().qrCodes.find(member(req, "webQrCode"));
    if (it == login().qrCodes.end())
        return failure("40004", "二维码不存在");
    expireIfOld(svc, *it);
    if (it->used || it->status != QLatin1String("2") || it->userPhone.isEmpty() || it->userPhone != phone)
        return failure("40005", "二维码未确认或已使用");
    it->used = true;
    it->status = QStringLiteral("4");
    return loginReply(svc, phone);
}

StandinReply qrExpired(StandinService &, const StandinRequest &req)
{
    auto it = login().qrCodes.find(member(req, "webQrCode"));
    if (it != login().qrCodes.end())
        it->status = QStringLiteral("4");
    return StandinReply::envelope(nullptr);
}

StandinReply sendSms(StandinService &svc, const StandinRequest &req)
{
    const QString phone = member(req, "userPhone");
    if (!validPhone(phone))
        return failure("40010", "手机号格式不正确");
    if (member(req, "clientId") != QLatin1String(kClientId))
        return failure("40011", "客户端标识不正确");
    const auto ts = req.json->find("clientTimestamp");
    if (ts == req.json->end() || !ts->is_number_integer())
        return failure("40012", "时间戳缺失");
    const qint64 ms = ts->get<qint64>();
    if (qAbs(nowMs() - ms) > setting(svc, "loginSmsSkewSeconds", 300) * 1000)
        return failure("40012", "请求已过期");
    const QByteArray signedText = QByteArray(kClientId) + '|' + phone.toUtf8() + '|' + QByteArray::number(ms);
    const QByteArray expected =
        QMessageAuthenticationCode::hash(signedText, svc.options().smsSignKey.toUtf8(), QCryptographicHash::Sha256)
            .toHex();
    if (member(req, "clientSign").toLatin1() != expected)
        return failure("40013", "签名校验失败");

    SmsCode code;
    code.code = QString::number(QRandomGenerator::global()->bounded(100000, 1000000));
    code.issuedMs = nowMs();
    login().smsCodes.insert(phone, code);
    const qint64 minutes = setting(svc, "loginSmsTtlSeconds", 300) / 60;
    std::printf("[短信] %s 的验证码：%s（%lld 分钟内有效）\n", phone.toUtf8().constData(),
                code.code.toUtf8().constData(), static_cast<long long>(minutes));
    std::fflush(stdout);
    return StandinReply::envelope(nullptr);
}

StandinReply checkLogin(StandinService &svc, const StandinRequest &req)
{
    const QString phone = member(req, "userPhone");
    auto it = login().smsCodes.find(phone);
    if (it == login().smsCodes.end())
        return failure("40020", "请先获取验证码");
    if (nowMs() - it->issuedMs >= setting(svc, "loginSmsTtlSeconds", 300) * 1000) {
        login().smsCodes.erase(it);
        return failure("40021", "验证码已过期，请重新获取");
    }
    if (it->code != member(req, "verificationCode")) {
        if (++it->failedAttempts >= setting(svc, "loginSmsMaxAttempts", 5)) {
            login().smsCodes.erase(it);
            return failure("40022", "验证码错误次数过多，请重新获取");
        }
        return failure("40023", "验证码错误");
    }
    login().smsCodes.erase(it);
    return loginReply(svc, phone);
}

// The token of an "Authorization: <type> <token>" header.
QString bearerToken(const StandinRequest &req)
{
    const QString header = QString::fromUtf8(req.headers.value("authorization")).trimmed();
    const qsizetype space = header.indexOf(QLatin1Char(' '));
    return space < 0 ? QString() : header.mid(space + 1).trimmed();
}

StandinReply getUserInfo(StandinService &svc, const StandinRequest &req)
{
    const QString token = bearerToken(req);
    if (token.isEmpty())
        return failure("40100", "未登录");
    if (login().revoked.contains(token))
        return StandinReply::json(Json{{"status", "403"}, {"msg", "登录已过期"}}, 403);
    // Logins that tests and benchmarks store without signing in are somebody's too.
    QString phone = phoneOfToken(svc, token);
    if (phone.isEmpty())
        phone = QStringLiteral("13800000000");
    Json data = Json::object();
    data["userId"] = ("u-" + phone.right(8)).toStdString();
    data["userName"] = ("用户" + phone.right(4)).toStdString();
    data["account"] = phone.toStdString();
    data["userPhone"] = phone.toStdString();
    data["orvantaMinClientVersion"] = settingText(svc, "loginMinClientVersion");
    return StandinReply::envelope(data);
}

StandinReply logOut(StandinService &, const StandinRequest &req)
{
    const QString token = bearerToken(req);
    if (!token.isEmpty()) {
        login().tokens.remove(token);
        login().revoked.insert(token);
    }
    return StandinReply::envelope(nullptr);
}

StandinReply controlQr(StandinService &, const StandinRequest &req)
{
    QString id = member(req, "webQrCode");
    if (id.isEmpty())
        id = login().newestQr;
    auto it = login().qrCodes.find(id);
    if (it == login().qrCodes.end())
        return StandinReply::json({{"ok", false}, {"error", "no QR code shown"}}, 404);
    const QString action = member(req, "action");
    if (action == QLatin1String("scan")) {
        it->status = QStringLiteral("2");
        it->userPhone.clear();
    } else if (action == QLatin1String("confirm")) {
        const QString phone = member(req, "userPhone");
        if (!validPhone(phone))
            return StandinReply::json({{"ok", false}, {"error", "userPhone must be 11 digits starting 1[3-9]"}}, 400);
        it->status = QStringLiteral("2");
        it->userPhone = phone;
    } else if (action == QLatin1String("cancel")) {
        it->status = QStringLiteral("3");
    } else if (action == QLatin1String("expire")) {
        it->status = QStringLiteral("4");
    } else {
        return StandinReply::json({{"ok", false}, {"error", "action: scan, confirm, cancel or expire"}}, 400);
    }
    return StandinReply::json({{"ok", true}, {"webQrCode", id.toStdString()}, {"status", it->status.toStdString()}});
}

StandinReply controlSms(StandinService &, const StandinRequest &req)
{
    const auto it = login().smsCodes.constFind(member(req, "userPhone"));
    if (it == login().smsCodes.cend())
        return StandinReply::json({{"ok", false}, {"error", "no code issued"}}, 404);
    return StandinReply::json({{"ok", true}, {"code", it->code.toStdString()}});
}

const bool registered = registerStandinRoutes([](StandinService &s) {
    s.on("POST", QStringLiteral("/digitalUser/wechat/generateQrCode"), generateQrCode);
    s.on("GET", QStringLiteral("/digitalUser/wechat/qrImage"), qrImage);
    s.on("POST", QStringLiteral("/digitalUser/wechat/qrCodeStatus"), qrCodeStatus);
    s.on("POST", QStringLiteral("/digitalUser/wechat/allowLogin"), allowLogin);
    s.on("POST", QStringLiteral("/digitalUser/wechat/qrCode/expired"), qrExpired);
    s.on("POST", QStringLiteral("/orvanta/digitalUser/sendSms"), sendSms);
    s.on("POST", QStringLiteral("/digitalUser/checkLogin"), checkLogin);
    s.on("POST", QStringLiteral("/digitalUser/getUserInfo"), getUserInfo);
    s.on("POST", QStringLiteral("/digitalUser/logOut"), logOut);
    s.onControl(QStringLiteral("/__control/login/qr"), controlQr);
    s.onControl(QStringLiteral("/__control/login/sms"), controlSms);
    s.onReset([](StandinService &) { login() = LoginState(); });
});

} // namespace
