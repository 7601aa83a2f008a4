/*
 * Seals request bodies for a fixed list of service paths in production and opens sealed replies.
 * Every cipher pass reads the key from the environment configuration, requires exactly 16 bytes
 * and runs AES-128-ECB with PKCS7 padding through OpenSSL, and every failure surfaces as
 * BodyCipherException. bodyAesEncrypt stamps the body with the current time and, when sealed,
 * wraps encryptBody's Base64 ciphertext under "requestData"; decryptBody undoes the Base64 and
 * cipher and also requires valid UTF-8.
 */
#include "core/network/body_encryption.h"

#include "core/config/env_config.h"

#include <QDateTime>
#include <QStringDecoder>
#include <memory>
#include <openssl/evp.h>

namespace {

using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

QByteArray cipherKey()
{
    // UTF-8 bytes are counted, not characters, so a 16-character key with any non-ASCII character
    // fails here.
    const QByteArray key = EnvConfig::aesKey().toUtf8();
    if (key.size() != 16)
        throw BodyCipherException("body key must be 16 bytes");
    return key;
}

// One pass of AES-128-ECB with PKCS7 padding; ECB takes no IV.
QByteArray runCipher(const QByteArray &input, bool encrypt)
{
    const QByteArray key = cipherKey();
    CipherContext ctx(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
    if (!ctx)
        throw BodyCipherException("cipher context unavailable");
    const auto *keyBytes = reinterpret_cast<const unsigned char *>(key.constData());
    if (EVP_CipherInit_ex(ctx.get(), EVP_aes_128_ecb(), nullptr, keyBytes, nullptr, encrypt ? 1 : 0) != 1)
        throw BodyCipherException("cipher init failed");

    // One extra block of room: padding adds at most 16 bytes when encrypting, and decrypting only
    // shrinks the data. Example: 20 input bytes encrypt to 32, within the 36 allotted.
    QByteArray out(input.size() + 16, Qt::Uninitialized);
    int written = 0;
    int last = 0;
    auto *outBytes = reinterpret_cast<unsigned char *>(out.data());
    if (EVP_CipherUpdate(ctx.get(), outBytes, &written, reinterpret_cast<const unsigned char *>(input.constData()),
                         static_cast<int>(input.size())) != 1)
        throw BodyCipherException("cipher update failed");
    if (EVP_CipherFinal_ex(ctx.get(), outBytes + written, &last) != 1)
        throw BodyCipherException(encrypt ? "cipher final failed" : "bad padding or key");
    out.truncate(written + last);
    return out;
}

} // namespace

const QStringList &encryptedPaths()
{
    static const QStringList paths{
        QStringLiteral("/digitalUser/checkLogin"),
        QStringLiteral("/digitalUser/getUserInfo"),
        QStringLiteral("/digitalUser/logOut"),
        QStringLiteral("/digitalUser/wechat/generateQrCode"),
        QStringLiteral("/digitalUser/wechat/qrCodeStatus"),
        QStringLiteral("/digitalUser/wechat/qrCode/expired"),
        QStringLiteral("/digitalUser/wechat/allowLogin"),
        QStringLiteral("/orvanta/digitalUser/sendSms"),
        QStringLiteral("/lawCaseSearch/caseContentSearch"),
        QStringLiteral("/lawCaseSearch/caseDetailSearch"),
        QStringLiteral("/lawCaseSearch/caseSimilarRecommendation"),
        QStringLiteral("/legalSearch/queryLegalSearchResult"),
        QStringLiteral("/legalSearch/getAllLegalContent"),
    };
    return paths;
}

bool needEncrypt(const QString &url)
{
    // Outside production nothing is sealed; matching is by substring, so a full URL with host or
    // query still matches its path.
    if (!EnvConfig::isProd())
        return false;
    for (const QString &path : encryptedPaths())
        if (url.contains(path))
            return true;
    return false;
}

Json bodyAesEncrypt(const Json &body, bool sealed)
{
    // A body that is not an object (array, string, null) is replaced by an empty object before
    // stamping.
    Json copy = body.is_object() ? body : Json::object();
    // operator[] keeps an existing key in place and appends a new one last.
    copy["timeStamp"] = QDateTime::currentMSecsSinceEpoch();
    if (!sealed)
        return copy;
    Json wrapper = Json::object();
    wrapper["requestData"] = json::toStd(encryptBody(copy));
    return wrapper;
}

QString encryptBody(const Json &body)
{
    // Compact, non-ASCII written as itself: the service decrypts and parses this text.
    return QString::fromLatin1(runCipher(json::dump(body), true).toBase64());
}

QString decryptBody(const QString &base64Text)
{
    // Only truly empty text passes through; whitespace-only text trims to nothing, decodes to no
    // bytes and fails below as not Base64.
    if (base64Text.isEmpty())
        return QString();
    const auto decoded =
        QByteArray::fromBase64Encoding(base64Text.trimmed().toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || decoded.decoded.isEmpty())
        throw BodyCipherException("reply is not Base64");
    const QByteArray plain = runCipher(decoded.decoded, false);
    // The whole plaintext is decoded in one stateless call, so a multibyte sequence cut off at the
    // end also sets the error flag.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8(plain);
    if (utf8.hasError())
        throw BodyCipherException("reply is not UTF-8");
    return text;
}
