#include "core/util/json.h"

namespace json {

std::optional<Json> parse(const QByteArray &text)
{
    Json value = Json::parse(text.constBegin(), text.constEnd(), nullptr, /*allow_exceptions=*/false);
    if (value.is_discarded())
        return std::nullopt;
    return value;
}

std::optional<Json> parse(const QString &text) { return parse(text.toUtf8()); }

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
