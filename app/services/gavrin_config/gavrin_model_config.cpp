/*
 * Assembles the engine's model provider record from stored preferences and a secret-store
 * credential, then sends it to the engine. applyGavrinModelConfig checks that the engine is
 * initialized, reads the credential, normalizes the public key, and builds the base URL and the
 * model list before awaiting setModelConfig. A missing credential or an empty model list stops
 * with a logged warning and false. A blank public key is only logged. A file-wide flag records the
 * first accepted configuration.
 */
#include "services/gavrin_config/gavrin_model_config.h"

#include "core/config/env_config.h"
#include "core/logging/app_logger.h"
#include "core/storage/preferences.h"
#include "core/storage/secret_store.h"
#include "gavrin_sdk/gavrin_client.h"

#include <QRegularExpression>
#include <QSet>
#include <exception>

namespace {
bool g_applied = false;
}

bool gavrinModelConfigApplied() { return g_applied; }

QString normalizeRsaPublicKey(const QString &text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return QString();
    // Example: a text holding only "-----BEGIN PUBLIC KEY-----" and "-----END PUBLIC KEY-----"
    // with line breaks strips to nothing, so the result is empty. If any body character remains,
    // the trimmed text is returned unchanged.
    static const QRegularExpression markers(QStringLiteral("-----(BEGIN|END)[^-]*-----|\\s"));
    QString body = trimmed;
    body.remove(markers);
    return body.isEmpty() ? QString() : trimmed;
}

QString gavrinModelBaseUrl()
{
    QString base = EnvConfig::apiBase();
    // Only one slash is chopped, so a base ending in "api//" yields "api//orvanta/v1".
    if (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    return base + QStringLiteral("/orvanta/v1");
}

QList<GavrinModelDefinition> modelDefinitionsFromStoredList(const QString &stored)
{
    const std::optional<Json> decoded = json::parse(stored);
    if (!decoded)
        throw std::invalid_argument("model list is not JSON");
    // Valid JSON that is not an array yields an empty list without throwing.
    if (!decoded->is_array())
        return {};
    QList<GavrinModelDefinition> models;
    QSet<QString> seen;
    for (const Json &item : *decoded) {
        if (!item.is_object())
            continue;
        GavrinModelDefinition d = GavrinModelDefinition::fromMap(item);
        // The seen set keeps the first definition for each id. Later items with that id are
        // skipped whole, not merged.
        if (d.id.isEmpty() || seen.contains(d.id))
            continue;
        seen.insert(d.id);
        models.append(std::move(d));
    }
    return models;
}

QList<GavrinModelDefinition> loadStoredModelDefinitions()
{
    const QString stored = Preferences::get(prefs::vantryModelList);
    if (stored.isEmpty())
        return {};
    try {
        return modelDefinitionsFromStoredList(stored);
    } catch (const std::exception &e) {
        AppLogger::warning(QStringLiteral("[GavrinProvider] 解析模型列表失败: ") + QString::fromUtf8(e.what()));
        return {};
    }
}

QCoro::Task<bool> applyGavrinModelConfig(GavrinClient &client)
{
    return applyGavrinModelConfig(client, [] { return SecretStore::read(secrets::vantryAuthToken); });
}

QCoro::Task<bool> applyGavrinModelConfig(GavrinClient &client, GavrinCredentialRead readCredential)
{
    // This is checked before readCredential runs, so a read handed over by the caller is not
    // awaited when the engine is not initialized.
    if (!GavrinClient::isInitialized()) {
        AppLogger::warning(QStringLiteral("[GavrinProvider] 引擎未初始化，跳过模型配置"));
        co_return false;
    }

    QString token;
    try {
        QCoro::Task<std::optional<QString>> read = readCredential();
        const std::optional<QString> stored = co_await std::move(read);
        token = stored.value_or(QString());
    } catch (const SecretStoreException &e) {
        AppLogger::warning(QStringLiteral("[GavrinProvider] 读取模型访问凭据失败"), QString::fromUtf8(e.what()));
        co_return false;
    }
    // nullopt and an empty stored string both end here as an empty token.
    if (token.isEmpty()) {
        AppLogger::warning(QStringLiteral("[GavrinProvider] 没有模型访问凭据，跳过模型配置"));
        co_return false;
    }

    const QString publicKey = normalizeRsaPublicKey(Preferences::get(prefs::vantryPublicKey));
    // The record is still sent, with an empty rsaPublicKey.
    if (publicKey.isEmpty())
        AppLogger::warning(QStringLiteral("[GavrinProvider] 模型调用公钥为空"));

    try {
        GavrinModelProvider provider;
        provider.baseUrl = gavrinModelBaseUrl();
        provider.apiKey = token;
        provider.rsaPublicKey = publicKey;
        // Parse failures are already logged inside loadStoredModelDefinitions and arrive here as
        // an empty list, so they also end in this skip.
        provider.models = loadStoredModelDefinitions();
        if (provider.models.isEmpty()) {
            AppLogger::warning(QStringLiteral("[GavrinProvider] 模型列表为空，跳过模型配置"));
            co_return false;
        }
        AppLogger::info(QStringLiteral("[GavrinProvider] 应用模型配置: provider=%1, models=%2")
                            .arg(provider.id)
                            .arg(provider.models.size()));
        // The catch blocks below cover building the record and the awaited setModelConfig. From
        // the credential read, only SecretStoreException is caught above.
        const bool configured = co_await client.setModelConfig(provider.toJson());
        if (configured)
            g_applied = true;
        co_return configured;
    } catch (const std::exception &e) {
        AppLogger::error(QStringLiteral("[GavrinProvider] 设置模型配置失败: ") + QString::fromUtf8(e.what()));
    } catch (...) {
        AppLogger::error(QStringLiteral("[GavrinProvider] 设置模型配置失败: unknown error"));
    }
    co_return false;
}
