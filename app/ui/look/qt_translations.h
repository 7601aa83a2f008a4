#pragma once
// Qt's own texts (file dialogs, text fields' context menus, standard buttons)
// in Chinese like the rest of the UI: Qt's zh_CN catalogue from the system's
// Qt translation folder (Debian's qt6-translations-l10n). The App entry calls
// it once at start.
namespace ui {
// False when the catalogue is not there; Qt's texts then stay English.
bool installQtTranslations();
} // namespace ui
