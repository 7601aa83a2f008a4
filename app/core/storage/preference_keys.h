#pragma once
// Every stored setting, each with its type. Preferences hold plain values
// (core/storage/preferences.h); secrets live only in the credential store
// (core/storage/secret_store.h). The two key types do not convert into each
// other or into text, so a secret cannot be handed to the preferences store.
#include <QString>

template <typename T>
struct PreferenceKey {
    using ValueType = T;
    const char *name;
    QString key() const { return QString::fromLatin1(name); }
};

struct SecretKey {
    const char *name;
    QString key() const { return QString::fromLatin1(name); }
};

namespace prefs {
// The login's token type ("Bearer"); the token is secrets::token.
inline constexpr PreferenceKey<QString> tokenType{"token_type"};
inline constexpr PreferenceKey<bool> isLoggedIn{"is_logged_in"};
inline constexpr PreferenceKey<QString> userInfo{"user_info"}; // the user-info reply, JSON text
// The layout version of everything stored for the user; another one clears the store.
inline constexpr PreferenceKey<QString> userStorageVersion{"user_storage_version"};

// The main window's frame position and outer size, and whether it was maximised.
inline constexpr PreferenceKey<double> windowX{"window_x"};
inline constexpr PreferenceKey<double> windowY{"window_y"};
inline constexpr PreferenceKey<double> windowWidth{"window_width"};
inline constexpr PreferenceKey<double> windowHeight{"window_height"};
inline constexpr PreferenceKey<bool> windowMaximized{"window_maximized"};

// The model-access token service; the token is secrets::vantryAuthToken.
inline constexpr PreferenceKey<QString> vantryExpiredAt{"vantry_expired_at"};           // as the service wrote it
inline constexpr PreferenceKey<QString> vantryExpireDuration{"vantry_expire_duration"}; // seconds, as text
inline constexpr PreferenceKey<QString> vantryModelList{"vantry_model_list"};           // JSON array text
inline constexpr PreferenceKey<QString> vantrySelectedModelId{"vantry_selected_model_id"};
inline constexpr PreferenceKey<QString> vantryPublicKey{"vantry_public_key"}; // PEM text

// Cases kept by earlier versions (JSON array text), and whether the case
// database has taken them over.
inline constexpr PreferenceKey<QString> legacyCases{"orvanta_cases_v1"};
inline constexpr PreferenceKey<bool> casesMigrated{"orvanta_cases_migrated_v1"};
} // namespace prefs

namespace secrets {
// The login token.
inline constexpr SecretKey token{"token"};
// The model-access token.
inline constexpr SecretKey vantryAuthToken{"vantry_auth_token"};
} // namespace secrets
