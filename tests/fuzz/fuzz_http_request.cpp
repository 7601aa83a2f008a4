// The tool server's request reader: the input arrives in pieces whose sizes
// the first byte picks; every head is accepted, every request taken, until
// the reader refuses or wants more.
#include "fuzz_input.h"
#include "services/mcp/http_request_parser.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    const qsizetype piece = 1 + data[0] % 64;
    const QByteArray input = fuzzinput::bytes(data + 1, size - 1);
    HttpRequestParser parser({2048, 8192});
    QByteArray buffer;
    for (qsizetype at = 0; at < input.size(); at += piece) {
        buffer += input.mid(at, piece);
        for (bool more = true; more;) {
            switch (parser.step(buffer)) {
            case HttpRequestParser::Step::NeedMore:
                more = false;
                break;
            case HttpRequestParser::Step::Head:
                (void)parser.expectsContinue();
                (void)parser.request().keepAlive();
                parser.acceptBody();
                break;
            case HttpRequestParser::Step::Request: {
                const HttpRequest request = parser.takeRequest();
                if (request.body.size() > 8192)
                    __builtin_trap(); // over the body limit
                break;
            }
            case HttpRequestParser::Step::Error:
                return 0;
            }
        }
    }
    return 0;
}
