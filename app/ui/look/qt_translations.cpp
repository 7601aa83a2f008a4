#include "ui/look/qt_translations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

namespace ui {
namespace {

// The file dialog's list asks for a file's kind ("Folder", "%1 File") under
// the icon provider's name, which the catalogue does not know; it holds the
// same texts under the file dialog's.
class FileKindTexts : public QTranslator {
public:
    FileKindTexts(const QTranslator *catalogue, QObject *parent) : QTranslator(parent), m_catalogue(catalogue) {}

    QString translate(const char *context, const char *sourceText, const char *disambiguation, int n) const override
    {
        if (qstrcmp(context, "QAbstractFileIconProvider") != 0)
            return QString();
        // The look-up tries without the disambiguation too.
        return m_catalogue->translate("QFileDialog", sourceText, disambiguation, n);
    }
    bool isEmpty() const override { return false; }

private:
    const QTranslator *m_catalogue;
};

} // namespace

bool installQtTranslations()
{
    static bool installed = false;
    if (installed)
        return true;
    auto *app = QCoreApplication::instance();
    if (!app)
        return false;
    const QLocale chinese(QLocale::Chinese, QLocale::China);
    // Dates, sizes and the names of file types in Qt's own views follow it.
    QLocale::setDefault(chinese);
    auto *translator = new QTranslator(app);
    // "qt_zh_CN" names the catalogues of every Qt module installed.
    if (!translator->load(chinese, QStringLiteral("qt"), QStringLiteral("_"),
                          QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        delete translator;
        return false;
    }
    installed = QCoreApplication::installTranslator(translator);
    if (installed)
        QCoreApplication::installTranslator(new FileKindTexts(translator, app));
    return installed;
}

} // namespace ui
