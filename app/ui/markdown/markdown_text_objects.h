#pragma once
// The inline objects of a Markdown document: TeX formulas and colour swatches.
// Formulas come from the TeX renderer; until one is drawn, or when it cannot
// be, its TeX source stands in its place.
#include <QObject>
#include <QPointer>
#include <QTextFormat>
#include <QTextObjectInterface>

class TexFormulaSource;
class QTextDocument;

namespace markdown_objects {

enum ObjectType : int {
    Formula = QTextFormat::UserObject + 1,
    Swatch = QTextFormat::UserObject + 2,
};

enum Property : int {
    FormulaTex = QTextFormat::UserProperty + 1,
    FormulaDisplay,
    FormulaSource,
    FormulaEmPx,
    SwatchColor,
};

} // namespace markdown_objects

class MarkdownTextObjects : public QObject, public QTextObjectInterface {
    Q_OBJECT
    Q_INTERFACES(QTextObjectInterface)
public:
    explicit MarkdownTextObjects(TexFormulaSource *renderer, QObject *parent = nullptr);

    void install(QTextDocument *document);

    QSizeF intrinsicSize(QTextDocument *doc, int posInDocument, const QTextFormat &format) override;
    void drawObject(QPainter *painter, const QRectF &rect, QTextDocument *doc, int posInDocument,
                    const QTextFormat &format) override;

    // The formula key of an object format, or empty for other objects.
    static QString formulaKey(const QTextFormat &format);

private:
    struct FormulaBox {
        bool rendered = false;
        qreal width = 0;
        qreal ascent = 0; // of the picture or source text, above the baseline
        qreal descent = 0;
        qreal padTop = 0; // empty space above, so the baseline meets the text's
        qreal padBottom = 0;
    };
    FormulaBox formulaBox(const QTextFormat &format) const;

    QPointer<TexFormulaSource> m_renderer;
};
