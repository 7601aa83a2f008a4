#include "core/util/json_depth.h"

namespace json {

bool nestsDeeperThan(const QByteArray &text, int limit)
{
    int depth = 0;
    bool inString = false;
    for (qsizetype i = 0, n = text.size(); i < n; ++i) {
        const char c = text[i];
        if (inString) {
            if (c == '\\')
                ++i;  // the escaped character cannot end the string
            else if (c == '"')
                inString = false;
            continue;
        }
        switch (c) {
        case '"':
            inString = true;
            break;
        case '[':
        case '{':
            if (++depth > limit)
                return true;
            break;
        case ']':
        case '}':
            --depth;
            break;
        default:
            break;
        }
    }
    return false;
}

std::optional<Json> parse(const QByteArray &text, ParseError *error)
{
    // Checked before parsing: the parser itself copies a finished member while
    // it builds the object around it, which recurses through the member.
    if (nestsDeeperThan(text, kMaxDepth)) {
        if (error)
            *error = ParseError::TooDeep;
        return std::nullopt;
    }
    Json value = Json::parse(text.constBegin(), text.constEnd(), nullptr, /*allow_exceptions=*/false);
    if (value.is_discarded()) {
        if (error)
            *error = ParseError::Syntax;
        return std::nullopt;
    }
    return value;
}

std::optional<Json> parse(const QString &text, ParseError *error) { return parse(text.toUtf8(), error); }

std::optional<Json> parse(const QByteArray &text) { return parse(text, nullptr); }

std::optional<Json> parse(const QString &text) { return parse(text.toUtf8(), nullptr); }

QByteArray dump(const Json &value, int indent)
{
    const std::string s = value.dump(indent, ' ', false, Json::error_handler_t::replace);
    return QByteArray(s.data(), static_cast<qsizetype>(s.size()));
}

QString dumpString(const Json &value, int indent) { return QString::fromUtf8(dump(value, indent)); }

QString text(const Json &value)
{
    if (value.is_string())
        return toQString(value.get_ref<const std::string &>());
    if (value.is_null() || value.is_discarded())
        return QString();
    return dumpString(value);
}

QString textAt(const Json &object, const char *key)
{
    const Json *v = find(object, key);
    return v ? text(*v) : QString();
}

bool isInteger(const Json &value) { return value.is_number_integer(); }

bool isReal(const Json &value) { return value.is_number_float(); }

QString toQString(const std::string &s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

std::string toStd(const QString &s)
{
    const QByteArray u = s.toUtf8();
    return std::string(u.constData(), static_cast<size_t>(u.size()));
}

const Json *find(const Json &object, const char *key)
{
    if (!object.is_object())
        return nullptr;
    auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

} // namespace json
