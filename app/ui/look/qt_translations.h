#pragma once
// Qt's own texts (file dialogs, text fields' context menus, standard buttons)
// in Chinese like the rest of the UI: Qt's zh_CN catalogue from the system's
// Qt translation folder (Debian's qt6-translations-l10n). Chinese is made the
// default locale too, so what Qt's views write by it (the file dialog's
// dates, sizes and file types) reads Chinese whatever the system's language.
// The App entry calls it once at start.
namespace ui {
// False when the catalogue is not there; Qt's texts then stay English.
bool installQtTranslations();
} // namespace ui
