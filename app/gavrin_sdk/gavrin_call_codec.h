#pragma once
// Requests to and from JSON as the table of engine calls describes them, and
// the step from a message type number to its table entry.
#include "gavrin_sdk/gavrin_call_table.h"
#include "gavrin_sdk/gavrin_failure.h"

#include <type_traits>
#include <utility>

namespace gavrin_calls {

template <typename Request, typename Value>
void encodeField(Json &data, const Request &request, const GavrinField<Request, Value> &field)
{
    const Value &value = request.*field.member;
    if constexpr (std::is_same_v<Value, QString>) {
        if (field.kind == GavrinFieldKind::optionalText && value.isNull())
            data[field.key] = nullptr;
        else
            data[field.key] = json::toStd(value);
    } else if constexpr (std::is_same_v<Value, std::optional<qint64>> || std::is_same_v<Value, std::optional<bool>>) {
        data[field.key] = value ? Json(*value) : Json();
    } else {
        data[field.key] = value;
    }
}

// The client side: the request's data map, its fields in table order.
template <GavrinWorkerMessageType T>
Json encode(const GavrinRequest<T> &request)
{
    Json data = Json::object();
    std::apply([&](const auto &...field) { (encodeField(data, request, field), ...); }, GavrinCall<T>::fields);
    return data;
}

[[noreturn]] void refuseField(const char *key, GavrinFieldKind kind);

template <typename Request, typename Value>
void decodeField(const Json &data, Request &request, const GavrinField<Request, Value> &field)
{
    const Json *v = json::find(data, field.key);
    const bool missing = !v || v->is_null();
    [[maybe_unused]] Value &out = request.*field.member;
    if constexpr (std::is_same_v<Value, QString>) {
        if (field.kind == GavrinFieldKind::optionalText && missing)
            return;
        if (!v || !v->is_string())
            refuseField(field.key, field.kind);
        out = json::toQString(v->get_ref<const std::string &>());
    } else if constexpr (std::is_same_v<Value, qint64>) {
        if (!v || !v->is_number_integer())
            refuseField(field.key, field.kind);
        out = v->get<qint64>();
    } else if constexpr (std::is_same_v<Value, std::optional<qint64>>) {
        if (missing)
            return;
        if (!v->is_number_integer())
            refuseField(field.key, field.kind);
        out = v->get<qint64>();
    } else if constexpr (std::is_same_v<Value, std::optional<bool>>) {
        if (missing)
            return;
        if (!v->is_boolean())
            refuseField(field.key, field.kind);
        out = v->get<bool>();
    } else {
        static_assert(std::is_same_v<Value, Json>, "a field kind without a reader");
        // Sent for the engine's record only; the worker does not read it.
    }
}

// The worker side: the request read from its data map, field by field in
// table order; the first value of the wrong kind fails it with GavrinFailure
// "Invalid request data: ...", and so does data that is not a map.
template <GavrinWorkerMessageType T>
GavrinRequest<T> decode(const Json &data)
{
    if (!data.is_object())
        throw GavrinFailure::plain(QStringLiteral("Invalid request data: \"data\" must be a map"));
    GavrinRequest<T> request;
    std::apply([&](const auto &...field) { (decodeField(data, request, field), ...); }, GavrinCall<T>::fields);
    return request;
}

// Calls fn.template operator()<T>() for the table entry of `type` (nothing for
// a number outside the table).
template <typename Fn>
void visit(GavrinWorkerMessageType type, Fn &&fn)
{
    [&]<int... I>(std::integer_sequence<int, I...>) {
        (void)((static_cast<int>(type) == I ? (fn.template operator()<static_cast<GavrinWorkerMessageType>(I)>(), true)
                                            : false)
               || ...);
    }(std::make_integer_sequence<int, kGavrinWorkerMessageTypeCount>{});
}

} // namespace gavrin_calls
