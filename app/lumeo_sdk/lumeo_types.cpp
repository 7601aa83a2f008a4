/*
 * Converts between the engine's JSON and the SDK's records. The anonymous helpers each read one
 * key: a missing or null member yields the default (false, 0, empty text or nullopt), while a
 * present value of the wrong type throws LumeoSdkException naming the record and the key. The
 * fromJson methods first require an object and then read each field through these helpers, and the
 * toJson methods build objects in field order. plainText and LumeoSearchResponse::text turn result
 * objects into a numbered text listing, formatting fractions through formatDouble.
 */
#include "lumeo_sdk/lumeo_types.h"

#include "lumeo_sdk/lumeo_exception.h"

#include <QStringList>
#include <charconv>
#include <cmath>
#include <limits>

namespace {

// Never returns; the message reads, for example, Invalid Lumeo index status: "running" must be a
// boolean.
[[noreturn]] void wrongType(const char *record, const char *key, const char *expected)
{
    throw LumeoSdkException(QStringLiteral("Invalid %1: \"%2\" must be %3")
                                .arg(QLatin1String(record), QLatin1String(key), QLatin1String(expected)));
}

// A present, non-null member; null counts as absent.
const Json *member(const Json &object, const char *key)
{
    // Null is folded into absence here, so every reader returns its default for a null value
    // instead of failing the type check.
    const Json *v = json::find(object, key);
    return (v && !v->is_null()) ? v : nullptr;
}

bool readBool(const Json &object, const char *record, const char *key)
{
    const Json *v = member(object, key);
    if (!v)
        return false;
    if (!v->is_boolean())
        wrongType(record, key, "a boolean");
    return v->get<bool>();
}

qint64 readInt(const Json &object, const char *record, const char *key)
{
    const Json *v = member(object, key);
    if (!v)
        return 0;
    // Unsigned values above the qint64 maximum are rejected rather than wrapped, so 2^63 fails
    // while 2^63-1 passes.
    if (v->is_number_unsigned()) {
        if (v->get<quint64>() > static_cast<quint64>(std::numeric_limits<qint64>::max()))
            wrongType(record, key, "an integer");
        return static_cast<qint64>(v->get<quint64>());
    }
    // Fractions fail here even when integral: a stored 3.0 is a float, not an integer.
    if (!v->is_number_integer())
        wrongType(record, key, "an integer");
    return v->get<qint64>();
}

std::optional<QString> readOptionalText(const Json &object, const char *record, const char *key)
{
    const Json *v = member(object, key);
    if (!v)
        return std::nullopt;
    if (!v->is_string())
        wrongType(record, key, "a text");
    return json::text(*v);
}

QString readText(const Json &object, const char *record, const char *key)
{
    // An absent or null key gives an empty QString, but a non-string value still throws.
    return readOptionalText(object, record, key).value_or(QString());
}

void requireObject(const Json &object, const char *record)
{
    // Checked before any field is read, so a non-object fails with one message instead of on its
    // first key.
    if (!object.is_object())
        throw LumeoSdkException(QStringLiteral("Invalid %1: not a JSON object").arg(QLatin1String(record)));
}

// ECMAScript-style number text: fixed notation for decimal exponents in
// (-7, 21], scientific beyond; integral fixed values keep ".0".
QString formatDouble(double value)
{
    // NaN and the infinities are handled first because they have no digits for the steps below.
    if (std::isnan(value))
        return QStringLiteral("NaN");
    if (std::isinf(value))
        return value > 0 ? QStringLiteral("Infinity") : QStringLiteral("-Infinity");
    char buf[64];
    // Scientific format without a precision gives the shortest text that round-trips, e.g. 1234.5
    // becomes "1.2345e+03"; 64 bytes is well above the longest such text.
    const auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
    const QString sci = QString::fromLatin1(buf, static_cast<qsizetype>(res.ptr - buf));
    QString mantissa = sci.section(QLatin1Char('e'), 0, 0);
    const int exponent = sci.section(QLatin1Char('e'), 1, 1).toInt();
    QString sign;
    if (mantissa.startsWith(QLatin1Char('-'))) {
        sign = QStringLiteral("-");
        mantissa.remove(0, 1);
    }
    // Removing the point from the mantissa leaves only significant digits: for 1234.5, digits is
    // "12345", k is 5, exponent is 3 and n is 4.
    const QString digits = mantissa.remove(QLatin1Char('.'));
    const int k = static_cast<int>(digits.size());
    const int n = exponent + 1; // position of the decimal point
    QString out;
    // All digits sit left of the point: 100 is "1e+02", digits "1", n 3, giving "1" + "00" + ".0"
    // = "100.0".
    if (k <= n && n <= 21) {
        out = digits + QString(n - k, QLatin1Char('0')) + QStringLiteral(".0");
    } else if (0 < n && n <= 21) {
        out = digits.left(n) + QLatin1Char('.') + digits.mid(n);
    } else if (-6 < n && n <= 0) {
        out = QStringLiteral("0.") + QString(-n, QLatin1Char('0')) + digits;
    } else {
        const int e = n - 1;
        out = digits.left(1);
        if (k > 1)
            out += QLatin1Char('.') + digits.mid(1);
        out += QStringLiteral("e%1%2").arg(e < 0 ? QStringLiteral("-") : QStringLiteral("+")).arg(std::abs(e));
    }
    return sign + out;
}

// The first of the keys whose value is present and not null.
const Json *firstOf(const Json &object, std::initializer_list<const char *> keys)
{
    // Keys are tried in the given priority order and null values are skipped, so {"title": null,
    // "path": "a"} yields the "a" member.
    for (const char *key : keys) {
        if (const Json *v = member(object, key))
            return v;
    }
    return nullptr;
}

} // namespace

namespace lumeo {
QString plainText(const Json &value)
{
    // Only floats use formatDouble, so 2.0 prints as "2.0"; every other value goes to json::text.
    if (value.is_number_float())
        return formatDouble(value.get<double>());
    return json::text(value);
}
} // namespace lumeo

LumeoIndexStatus LumeoIndexStatus::fromJson(const Json &object)
{
    static constexpr const char *record = "Lumeo index status";
    requireObject(object, record);
    LumeoIndexStatus s;
    s.running = readBool(object, record, "running");
    s.updating = readBool(object, record, "updating");
    s.scanning = readBool(object, record, "scanning");
    s.processing = readBool(object, record, "processing");
    s.pendingCount = readInt(object, record, "pendingCount");
    s.indexedFileCount = readInt(object, record, "indexedFileCount");
    s.indexedChunkCount = readInt(object, record, "indexedChunkCount");
    s.indexedEmbeddingCount = readInt(object, record, "indexedEmbeddingCount");
    s.failedFileCount = readInt(object, record, "failedFileCount");
    s.workspaceDir = readOptionalText(object, record, "workspaceDir");
    // raw keeps the whole object, including keys with no field; order stays 0 here.
    s.raw = object;
    return s;
}

LumeoKnowledgeStatus LumeoKnowledgeStatus::fromJson(const Json &object)
{
    static constexpr const char *record = "Lumeo knowledge status";
    requireObject(object, record);
    LumeoKnowledgeStatus s;
    s.updating = readBool(object, record, "updating");
    s.running = readBool(object, record, "running");
    s.scanning = readBool(object, record, "scanning");
    s.processing = readBool(object, record, "processing");
    s.pendingCount = readInt(object, record, "pendingCount");
    s.failedFileCount = readInt(object, record, "failedFileCount");
    s.path = readOptionalText(object, record, "path");
    s.clientId = readOptionalText(object, record, "clientId");
    s.workspaceDir = readOptionalText(object, record, "workspaceDir");
    // Carried by the engine but not kept; still they must be well-typed.
    for (const char *key : {"indexedFileCount", "indexedChunkCount", "indexedEmbeddingCount", "sequence"})
        (void)readInt(object, record, key);
    (void)readOptionalText(object, record, "reason");
    return s;
}

Json LumeoSearchFilters::toJson() const
{
    Json j = Json::object();
    // pathPrefix is written even when empty.
    j["pathPrefix"] = json::toStd(pathPrefix);
    return j;
}

Json LumeoSearchOptions::toJson() const
{
    Json j = Json::object();
    // Every option is written, zeros and falses included; nothing is left out for being a default.
    j["limit"] = limit;
    j["exactLimit"] = exactLimit;
    j["vectorLimit"] = vectorLimit;
    j["rerankLimit"] = rerankLimit;
    j["enableTextSearch"] = enableTextSearch;
    j["enableVectorSearch"] = enableVectorSearch;
    j["enableRerank"] = enableRerank;
    j["includeText"] = includeText;
    j["includeScores"] = includeScores;
    j["filters"] = filters.toJson();
    return j;
}

LumeoSearchResponse LumeoSearchResponse::fromJson(const Json &object)
{
    static constexpr const char *record = "Lumeo search response";
    requireObject(object, record);
    LumeoSearchResponse r;
    r.status = readText(object, record, "status");
    r.query = readText(object, record, "query");
    // A missing or non-array results member gives an empty list, and non-object items are dropped,
    // so numbering in text counts only the kept objects.
    if (const Json *results = json::find(object, "results"); results && results->is_array()) {
        for (const Json &item : *results) {
            if (item.is_object())
                r.results.push_back(item);
        }
    }
    r.raw = object;
    return r;
}

QString LumeoSearchResponse::text(qint64 maxResults) const
{
    QStringList lines;
    lines << QStringLiteral("Query: ") + query;
    if (results.empty()) {
        lines << QStringLiteral("No matching workspace context found.");
    } else {
        lines << QStringLiteral("Relevant workspace context:");
        // maxResults is clamped to [0, size]: -3 prints the heading with no entries, and 10 over 3
        // results prints 3.
        const qint64 count = std::min<qint64>(std::max<qint64>(maxResults, 0), static_cast<qint64>(results.size()));
        for (qint64 i = 0; i < count; ++i) {
            const Json &result = results[static_cast<size_t>(i)];
            const qint64 number = i + 1;
            const Json *labelValue = firstOf(result, {"title", "path", "file"});
            const Json *locationValue = firstOf(result, {"location", "range", "page"});
            const Json *bodyValue = firstOf(result, {"text", "content", "snippet"});
            // Without title, path or file, the label falls back to the 1-based number, e.g.
            // "Result 2".
            const QString label = labelValue ? lumeo::plainText(*labelValue) : QStringLiteral("Result %1").arg(number);
            const QString location = locationValue ? lumeo::plainText(*locationValue) : QString();
            const QString body = bodyValue ? lumeo::plainText(*bodyValue) : QString();
            // A full entry looks like "[1] a.md - p.3 (score: 0.87)", with the body on the next
            // line.
            QString line = QStringLiteral("[") + QString::number(number) + QStringLiteral("] ") + label;
            if (!location.isEmpty())
                line += QStringLiteral(" - ") + location;
            // A null score counts as absent and is omitted; an integer score prints without ".0".
            if (const Json *score = member(result, "score"))
                line += QStringLiteral(" (score: ") + lumeo::plainText(*score) + QLatin1Char(')');
            lines << line;
            if (!body.isEmpty())
                lines << QStringLiteral("    ") + body;
        }
    }
    QString out = lines.join(QLatin1Char('\n'));
    qsizetype end = out.size();
    // Trailing whitespace is trimmed, such as a body that ends in a newline.
    while (end > 0 && out.at(end - 1).isSpace())
        --end;
    out.truncate(end);
    return out;
}
