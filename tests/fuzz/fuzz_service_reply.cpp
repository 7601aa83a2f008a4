// Service API replies: the body decoder, the envelope normalisation and the
// opening of sealed replies (both a raw text and a well-sealed fuzzed text).
#include "core/network/body_encryption.h"
#include "core/network/reply_watch.h"
#include "core/network/request.h"
#include "fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzzinput::setUpProcess();
    const QByteArray input = fuzzinput::bytes(data, size);
    const QString uri = QStringLiteral("http://localhost/fuzz");
    fuzzinput::allowing<RequestException>(
        [&] { (void)Request::normalizeResponseData(network::decodeReplyBody(input)); });
    fuzzinput::allowing<RequestException>(
        [&] { (void)Request::normalizeResponseData(Request::openSealedReply(Json(input.toStdString()), uri)); });
    // The input as the content of a reply sealed with the configured key.
    if (const std::optional<Json> value = json::parse(input)) {
        fuzzinput::allowing<RequestException>([&] {
            (void)Request::normalizeResponseData(Request::openSealedReply(Json(json::toStd(encryptBody(*value))), uri));
        });
    }
    return 0;
}
