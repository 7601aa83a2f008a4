#pragma once
// The parsed form of a Markdown text that the renderer draws: a plain tree,
// independent of the parser library, with formulas, emoji short codes and
// alert blocks already resolved.
#include <QList>
#include <QString>
#include <vector>

enum class MdType {
    // blocks
    Paragraph,
    Heading, // level
    BlockQuote,
    Alert,     // alert
    List,      // ordered, start, tight
    Item,      // checked
    CodeBlock, // text = code, info = language
    HtmlBlock, // text = raw HTML, shown as text
    ThematicBreak,
    Table,    // alignments
    TableRow, // header
    TableCell,
    MathBlock,          // a paragraph that holds one display formula: text = TeX, info = source
    FootnoteDefinition, // number
    // inlines
    Text, // text
    SoftBreak,
    LineBreak,
    Code, // text
    Emph,
    Strong,
    Strikethrough,
    Link,              // text = target, info = title
    Image,             // text = target; children = alt text
    HtmlInline,        // text = raw HTML, shown as text
    FootnoteReference, // number
    Math,              // text = TeX, info = source, display
    Highlight,         // a marked span (<mark>...</mark>); children = its inlines
};

enum class MdAlert {
    None,
    Note,
    Tip,
    Important,
    Warning,
    Caution
};
enum class MdAlign {
    None,
    Left,
    Center,
    Right
};

struct MdNode {
    MdNode() = default;
    explicit MdNode(MdType t) : type(t) {}

    MdType type = MdType::Paragraph;
    QString text;
    QString info;
    int level = 0;  // heading level
    int number = 0; // list start; footnote number
    bool ordered = false;
    bool tight = false;
    bool header = false;
    bool display = false;
    // Parts of a container too heavy to lay out as one (a quote or a list
    // around a long table): a part that goes on from the one before, or in
    // the next, has no gap on that side, and an item that goes on shows no
    // marker, so the parts read as one block.
    bool continued = false;
    bool continues = false;
    int checked = -1; // task item: -1 none, 0 open, 1 done
    MdAlert alert = MdAlert::None;
    QList<MdAlign> alignments;
    // Lines of the source (from 1) that a top-level block spans.
    int startLine = 0;
    int endLine = 0;
    std::vector<MdNode> children;

    bool isBlock() const { return type < MdType::Text; }
    bool operator==(const MdNode &) const = default;
};

struct MdDocument {
    std::vector<MdNode> blocks;    // in source order
    std::vector<MdNode> footnotes; // referenced definitions, by number
};
