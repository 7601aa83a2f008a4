#pragma once
// Time-stamping and AES sealing of service request bodies, and opening of the
// sealed replies. The key text is a deployment setting shared with the service.
#include "core/util/json.h"

#include <QString>
#include <QStringList>
#include <stdexcept>

// A body or reply that cannot be sealed or opened (bad key, bad Base64, bad
// padding, text that is not UTF-8).
class BodyCipherException : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Paths whose bodies are sealed in production; a URL containing any of them counts.
const QStringList &encryptedPaths();
// True in production when `url` contains one of the encrypted paths.
bool needEncrypt(const QString &url);

// A copy of `body` with "timeStamp" (epoch ms) set in place or appended; when
// `sealed`, wrapped as {"requestData": encryptBody(copy)}.
Json bodyAesEncrypt(const Json &body, bool sealed);
// Standard Base64 of AES-128-ECB/PKCS7 over the compact UTF-8 JSON of `body`.
QString encryptBody(const Json &body);
// The UTF-8 text inside a sealed Base64 text; empty for empty input. Throws
// BodyCipherException when the text cannot be opened.
QString decryptBody(const QString &base64Text);
