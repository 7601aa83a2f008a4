/*
 * Serialises a provider record for the engine and nests each model's own toJson. An "extra" that
 * is not an object, or is an empty object, is left out.
 */
#include "services/gavrin_config/gavrin_model_provider.h"

Json GavrinModelProvider::toJson() const
{
    Json modelMaps = Json::array();
    for (const GavrinModelDefinition &m : models)
        modelMaps.push_back(m.toJson());
    Json map = Json::object();
    map["id"] = json::toStd(id);
    map["baseUrl"] = json::toStd(baseUrl);
    map["apiKey"] = json::toStd(apiKey);
    map["api"] = json::toStd(api);
    map["rsaPublicKey"] = json::toStd(rsaPublicKey);
    map["timeout"] = timeout;
    map["models"] = std::move(modelMaps);
    if (extra.is_object() && !extra.empty())
        map["extra"] = extra;
    return map;
}
