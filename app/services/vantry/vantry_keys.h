#pragma once
// The stored entries of the model-access token service. The token lives only
// in the credential store; the others are preferences.
#include <QString>

namespace vantry_keys {
inline QString authToken() { return QStringLiteral("vantry_auth_token"); }  // credential store only
inline QString expiredAt() { return QStringLiteral("vantry_expired_at"); }
inline QString expireDuration() { return QStringLiteral("vantry_expire_duration"); }
inline QString modelList() { return QStringLiteral("vantry_model_list"); }
inline QString selectedModelId() { return QStringLiteral("vantry_selected_model_id"); }
inline QString publicKey() { return QStringLiteral("vantry_public_key"); }
} // namespace vantry_keys
