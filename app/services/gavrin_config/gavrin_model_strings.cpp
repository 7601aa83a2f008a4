/*
 * Builds and parses the engine's model strings, and finds the model named by the stored model list
 * and selection. runtimeModelFromStoredList does the lookup on plain text. loadGavrinRuntimeModel
 * reads both preferences without suspending and turns any std::exception into no model.
 */
#include "services/gavrin_config/gavrin_model_strings.h"

#include "core/storage/preferences.h"
#include "core/util/json.h"

#include <stdexcept>
#include <vector>

namespace {
const QString kProviderPrefix = QStringLiteral("openai-compatible/");

// The trimmed "id" of a stored model map; "" when absent. An id that is not
// text is a broken list.
QString trimmedId(const Json &map)
{
    const auto id = map.find("id");
    if (id == map.end() || id->is_null())
        return QString();
    if (!id->is_string())
        throw std::invalid_argument("model id is not text");
    return json::toQString(id->get<std::string>()).trimmed();
}

std::optional<QString> storedRuntimeModel()
{
    return runtimeModelFromStoredList(Preferences::get(prefs::vantryModelList),
                                      Preferences::get(prefs::vantrySelectedModelId));
}
} // namespace

std::optional<QString> runtimeModelFromStoredList(const QString &stored, const QString &selectedId)
{
    if (stored.isEmpty())
        return std::nullopt;
    const std::optional<Json> decoded = json::parse(stored);
    // Text that is not JSON, or JSON that is not a list, counts as no model; items that are not
    // maps are skipped.
    if (!decoded || !decoded->is_array())
        return std::nullopt;
    std::vector<const Json *> maps;
    for (const Json &item : *decoded)
        if (item.is_object())
            maps.push_back(&item);

    const QString selection = selectedId.trimmed();
    QString id;
    for (const Json *map : maps) {
        // Ids are compared trimmed, so selected "b " matches {"id":" b"}. With no match the first
        // map's id is used, and a first map without an id gives none even when later maps have
        // one.
        if (trimmedId(*map) == selection) {
            id = trimmedId(*map);
            break;
        }
    }
    if (id.isEmpty() && !maps.empty())
        id = trimmedId(*maps.front());
    if (id.isEmpty())
        return std::nullopt;
    return buildGavrinRuntimeModel(id);
}

QString buildGavrinRuntimeModel(const QString &id)
{
    const QString trimmed = id.trimmed();
    return trimmed.isEmpty() ? QString() : kProviderPrefix + trimmed;
}

QCoro::Task<std::optional<QString>> loadGavrinRuntimeModel()
{
    try {
        co_return storedRuntimeModel();
    } catch (const std::exception &) {
        co_return std::nullopt;
    }
}

QString stripGavrinProvider(const QString &model)
{
    const QString trimmed = model.trimmed();
    if (trimmed.startsWith(kProviderPrefix))
        return trimmed.mid(kProviderPrefix.size());
    if (trimmed.startsWith(QLatin1String("vllm/")))
        return trimmed.mid(5);
    return trimmed;
}
