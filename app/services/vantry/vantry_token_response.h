#pragma once
// The parsed reply of the model-access token request.
#include "core/util/json.h"
#include "services/gavrin_config/gavrin_model_definition.h"

#include <QList>
#include <QMap>
#include <QString>

struct VantryTokenResponse {
    static constexpr int kSuccessCode = 10000;

    int code = -1;
    QString message;
    QString authToken;
    QString expireDuration = QStringLiteral("0");
    QString expiredAt;
    QList<GavrinModelDefinition> models;  // empty ids dropped, repeats kept
    QMap<QString, QString> modelIconUrls; // model id -> icon address
    QString publicKey;

    bool succeeded() const { return code == kSuccessCode; }

    // Reads the normalised reply. A value of the wrong kind ("code" as text, a
    // "contextWindow" that is not a number) throws std::invalid_argument.
    static VantryTokenResponse fromJson(const Json &reply);
};
