#pragma once
// Builds the engine's model provider record from what the model-access token
// service stored, and hands it to the engine.
#include "services/gavrin_config/gavrin_model_provider.h"

#include <QList>
#include <QString>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

class GavrinClient;

// Sends the provider record to the engine; true when the engine accepted it.
// Never fails: every failure is logged and gives false.
QCoro::Task<bool> applyGavrinModelConfig(GavrinClient &client);

// The same with the credential's read given: called once the engine is known
// to be initialized (a read the caller started earlier may be handed over).
// It yields the stored credential (nullopt: none) or throws SecretStoreException.
using GavrinCredentialRead = std::function<QCoro::Task<std::optional<QString>>()>;
QCoro::Task<bool> applyGavrinModelConfig(GavrinClient &client, GavrinCredentialRead readCredential);

// False until the first successful applyGavrinModelConfig of the process; never cleared.
bool gavrinModelConfigApplied();

// The trimmed key when it holds anything besides its BEGIN/END markers and
// whitespace; empty otherwise. A usable key is returned whole, markers included.
QString normalizeRsaPublicKey(const QString &text);

// The service API base without one trailing "/", followed by "/orvanta/v1".
QString gavrinModelBaseUrl();

// The definitions of the stored model list: map items only, empty ids and
// repeated ids dropped (the first wins). Text that is not JSON or a value of
// the wrong kind logs "[GavrinProvider] 解析模型列表失败: " and gives an
// empty list.
QList<GavrinModelDefinition> loadStoredModelDefinitions();
// The same from the stored text; throws std::invalid_argument where the above logs.
QList<GavrinModelDefinition> modelDefinitionsFromStoredList(const QString &stored);
