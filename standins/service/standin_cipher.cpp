/*
 * Seals and opens bodies with AES-128 in ECB mode through OpenSSL's EVP interface, using its
 * default PKCS7 padding, and carries the sealed bytes as Base64 text. Both public functions share
 * one helper that runs the cipher in either direction. Sealing reports any failure as an empty
 * array; opening reports it as nullopt.
 */
#include "standin_cipher.h"

#include <memory>
#include <openssl/evp.h>

namespace standin {

namespace {

std::optional<QByteArray> aes(const QByteArray &input, const QString &keyText, bool encrypt)
{
    const QByteArray key = keyText.toUtf8();
    // The UTF-8 bytes of the key text are the key itself, so only a text of exactly 16 bytes
    // works.
    if (key.size() != 16)
        return std::nullopt;
    std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
    if (!ctx ||
        EVP_CipherInit_ex(ctx.get(), EVP_aes_128_ecb(), nullptr,
                          reinterpret_cast<const unsigned char *>(key.constData()), nullptr, encrypt ? 1 : 0) != 1)
        return std::nullopt;
    // Padding adds at most one block, so 16 spare bytes cover the longest output; a 20-byte input
    // seals to 32 bytes.
    QByteArray out(input.size() + 16, Qt::Uninitialized);
    auto *o = reinterpret_cast<unsigned char *>(out.data());
    int n = 0;
    int last = 0;
    if (EVP_CipherUpdate(ctx.get(), o, &n, reinterpret_cast<const unsigned char *>(input.constData()),
                         static_cast<int>(input.size())) != 1 ||
        EVP_CipherFinal_ex(ctx.get(), o + n, &last) != 1)
        return std::nullopt;
    out.truncate(n + last);
    return out;
}

} // namespace

QByteArray sealText(const QByteArray &plain, const QString &keyText)
{
    const auto sealed = aes(plain, keyText, true);
    return sealed ? sealed->toBase64() : QByteArray();
}

std::optional<QByteArray> openText(const QByteArray &base64Text, const QString &keyText)
{
    const auto decoded = QByteArray::fromBase64Encoding(base64Text.trimmed(), QByteArray::AbortOnBase64DecodingErrors);
    // Surrounding whitespace is trimmed, but any bad character aborts decoding, and text that
    // decodes to nothing is refused before the cipher runs.
    if (!decoded || decoded.decoded.isEmpty())
        return std::nullopt;
    return aes(decoded.decoded, keyText, false);
}

} // namespace standin
