#pragma once
// One language model the agent engine may use, as the engine receives it.
#include "core/util/json.h"

#include <QString>
#include <QStringList>

struct GavrinModelDefinition {
    QString id;
    QString name;
    bool reasoning = false;
    QStringList input{QStringLiteral("text")};
    qint64 contextWindow = 128000;
    qint64 maxTokens = 8192;
    double temperature = 0.7;
    QString thinking = QStringLiteral("off");

    // Reads a definition from a map whose id and name sit under `idKey` and
    // `nameKey` (the stored list uses "id"/"name", the token reply
    // "modelId"/"modelName"). Absent or null values take the defaults;
    // "reasoning" and "thinking" are never read. A value of the wrong kind
    // (a text "contextWindow", a number "id") throws std::invalid_argument.
    static GavrinModelDefinition fromMap(const Json &map, const char *idKey = "id", const char *nameKey = "name");

    // {"id","name","reasoning","input","contextWindow","maxTokens","temperature","thinking"}
    Json toJson() const;
};
