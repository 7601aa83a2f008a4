#pragma once
// The model provider record the agent engine receives: where the models are
// reached, with which token and key, and which models there are.
#include "services/gavrin_config/gavrin_model_definition.h"

#include <QList>
#include <QString>

struct GavrinModelProvider {
    QString id = QStringLiteral("openai-compatible");
    QString baseUrl;
    QString apiKey;
    QString api;
    QString rsaPublicKey;
    int timeout = 30; // the engine's request time-out, in seconds
    QList<GavrinModelDefinition> models;
    Json extra = Json::object();

    // {"id","baseUrl","apiKey","api","rsaPublicKey","timeout","models"} and
    // "extra" last, only when it holds something.
    Json toJson() const;
};
