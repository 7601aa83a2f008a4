#pragma once
// Resource paths of the application's own assets, known to every layer (the
// tray service and the kit both show the mark).

namespace app_assets {

// The application's mark (assets/logo.svg in the resource).
inline constexpr const char *kAppLogoPath = ":/assets/logo.svg";

} // namespace app_assets
