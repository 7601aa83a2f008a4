#pragma once
// The service side of body sealing: AES-128-ECB with PKCS7 under the shared
// key text, carried as standard Base64.
#include <QByteArray>
#include <QString>
#include <optional>

namespace standin {

// Base64 text of the sealed bytes; empty when the key is not 16 bytes.
QByteArray sealText(const QByteArray &plain, const QString &keyText);
// The plain bytes, or nullopt when the text is not Base64 or does not open under the key.
std::optional<QByteArray> openText(const QByteArray &base64Text, const QString &keyText);

} // namespace standin
