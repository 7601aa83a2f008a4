/*
 * Renders a parsed Markdown tree as one compact string, so a whole expected parse fits in one
 * table-test row. describe and describeAll call each other: every node's children are rendered
 * first and joined with no separator. The node then wraps them as tag[children] or shows its text
 * in quotes, braces or delimiters. A document is its blocks, followed by ' || ' and its footnote
 * section when there is one.
 */
#pragma once
// A compact text form of parsed Markdown for table tests.
#include "ui/markdown/markdown_node.h"

#include <QStringList>

namespace mdtest {

// Declared ahead of use because describeAll and describe call each other.
inline QString describe(const MdNode &n);

inline QString describeAll(const std::vector<MdNode> &nodes)
{
    QStringList parts;
    for (const MdNode &n : nodes)
        parts << describe(n);
    return parts.join(QString());
}

inline QString describe(const MdNode &n)
{
    // Children are rendered for every node, leaf kinds included, even where the result goes
    // unused.
    const QString kids = describeAll(n.children);
    switch (n.type) {
    case MdType::Paragraph:
        return QStringLiteral("p[%1]").arg(kids);
    case MdType::Heading:
        return QStringLiteral("h%1[%2]").arg(n.level).arg(kids);
    case MdType::BlockQuote:
        return QStringLiteral("quote[%1]").arg(kids);
    case MdType::Alert: {
        static const char *names[] = {"none", "note", "tip", "important", "warning", "caution"};
        // The alert value indexes this table directly, so the table's order must match the enum. A
        // warning alert over one paragraph reads alert:warning[p[...]].
        return QStringLiteral("alert:%1[%2]").arg(QLatin1String(names[int(n.alert)]), kids);
    }
    case MdType::List:
        // An ordered list shows its start number. A tight list starting at 3 gives ol3[...], and a
        // loose list starting at 1 gives ol1-loose[...].
        return (n.ordered ? QStringLiteral("ol%1").arg(n.number) : QStringLiteral("ul")) +
               (n.tight ? QString() : QStringLiteral("-loose")) + QStringLiteral("[%1]").arg(kids);
    case MdType::Item:
        // A checked value below 0 marks an ordinary item. Values of 0 and above make a task,
        // written as task: [...] or task:x[...].
        if (n.checked >= 0)
            return QStringLiteral("task:%1[%2]").arg(n.checked ? QStringLiteral("x") : QStringLiteral(" "), kids);
        return QStringLiteral("li[%1]").arg(kids);
    case MdType::CodeBlock:
        return QStringLiteral("code:%1{%2}").arg(n.info, n.text);
    case MdType::HtmlBlock:
        return QStringLiteral("html{%1}").arg(n.text);
    case MdType::ThematicBreak:
        return QStringLiteral("hr");
    case MdType::Table: {
        QString align;
        for (MdAlign a : n.alignments)
            align += QLatin1Char("-lcr"[int(a)]);
        return QStringLiteral("table:%1[%2]").arg(align, kids);
    }
    case MdType::TableRow:
        return QStringLiteral("%1[%2]").arg(n.header ? QStringLiteral("th") : QStringLiteral("tr"), kids);
    case MdType::TableCell:
        return QStringLiteral("td[%1]").arg(kids);
    case MdType::MathBlock:
        return QStringLiteral("mathblock{%1}").arg(n.text);
    case MdType::FootnoteDefinition:
        return QStringLiteral("fn%1[%2]").arg(n.number).arg(kids);
    case MdType::Text:
        return QStringLiteral("'%1'").arg(n.text);
    case MdType::SoftBreak:
        return QStringLiteral("~");
    case MdType::LineBreak:
        return QStringLiteral("/");
    case MdType::Code:
        return QStringLiteral("`%1`").arg(n.text);
    case MdType::Emph:
        return QStringLiteral("em[%1]").arg(kids);
    case MdType::Strong:
        return QStringLiteral("b[%1]").arg(kids);
    case MdType::Strikethrough:
        return QStringLiteral("s[%1]").arg(kids);
    case MdType::Link:
        return QStringLiteral("a(%1)[%2]").arg(n.text, kids);
    case MdType::Image:
        return QStringLiteral("img(%1)[%2]").arg(n.text, kids);
    case MdType::HtmlInline:
        return QStringLiteral("html'%1'").arg(n.text);
    case MdType::FootnoteReference:
        return QStringLiteral("^%1").arg(n.number);
    case MdType::Math:
        return n.display ? QStringLiteral("$$%1$$").arg(n.text) : QStringLiteral("$%1$").arg(n.text);
    case MdType::Highlight:
        return QStringLiteral("mark[%1]").arg(kids);
    }
    // Reached only for a type value the switch does not list.
    return QStringLiteral("?");
}

inline QString describe(const MdDocument &doc)
{
    // With no footnotes there is no separator at all, so documents without footnotes compare
    // against plain block strings.
    return describeAll(doc.blocks) +
           (doc.footnotes.empty() ? QString() : QStringLiteral(" || ") + describeAll(doc.footnotes));
}

} // namespace mdtest
