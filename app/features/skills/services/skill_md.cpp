/*
 * Reads SKILL.md text in two ways. splitFrontmatter cuts out the YAML block between the two "---"
 * lines. parseSkillMarkdown turns its name, description (description_zh first), source and version
 * into display fields. parseSkillMdContent takes name, description and builtin, and uses
 * fallbackFromBody (the body's first heading and the lines after it) whenever no usable front
 * matter exists. Every YAML value becomes text the way the YAML 1.2 core schema types plain
 * scalars, so numbers and booleans come out in one normal form.
 */
#include "features/skills/services/skill_md.h"

#include <QRegularExpression>
#include <QStringList>
#include <charconv>
#include <cmath>
#include <yaml-cpp/yaml.h>

namespace {

const QString kUnnamed = QStringLiteral("未命名技能");
// The body fallback stops adding lines once its description is past this many UTF-16 units, but
// the line that crosses is kept whole: lines of 150 and 100 units give about 250.
constexpr qsizetype kDescriptionLimit = 200;
// A value's text form is cut here: aliases can make a small document stand
// for an enormous one, and no name or description needs more.
constexpr qsizetype kMaxTextForm = 64 * 1024;

// Only one leading U+FEFF is removed.
QString withoutByteOrderMark(const QString &text) { return text.startsWith(QChar(0xFEFF)) ? text.mid(1) : text; }

QStringList splitLines(const QString &text)
{
    // Handles both LF and CRLF endings; a lone "\r" stays inside its line. Static so the pattern
    // is compiled once.
    static const QRegularExpression lineBreak(QStringLiteral("\r?\n"));
    return text.split(lineBreak);
}

QString leftTrimmed(const QString &text)
{
    // Drops the blank lines between the closing marker and the body while keeping the body's
    // trailing text as it is.
    qsizetype i = 0;
    while (i < text.size() && text[i].isSpace())
        ++i;
    return text.mid(i);
}

// ---- YAML values as the YAML 1.2 core schema reads plain scalars ----

enum class ScalarKind {
    Null,
    Bool,
    Int,
    Float,
    Text
};

// yaml-cpp gives an untagged plain scalar the tag "?". Any other tag, as on a quoted or explicitly
// tagged scalar, makes the value read as text, so a quoted "true" stays text.
bool isPlain(const YAML::Node &node) { return node.Tag() == "?" || node.Tag().empty(); }

ScalarKind kindOf(const YAML::Node &node)
{
    // Collections and non-plain scalars read as Text here; appendText handles collections before
    // it ever asks for a kind.
    if (node.IsNull())
        return ScalarKind::Null;
    if (!node.IsScalar() || !isPlain(node))
        return ScalarKind::Text;
    // The order of the tests decides overlaps. The empty string is null. "12" is Int, not Float.
    // "1.5" fails the integer test and is Float. "0x1F" is Int. "yes" matches nothing and stays
    // Text.
    static const QRegularExpression null(QStringLiteral("^(null|Null|NULL|~|)$"));
    static const QRegularExpression boolean(QStringLiteral("^(true|True|TRUE|false|False|FALSE)$"));
    static const QRegularExpression integer(QStringLiteral("^([-+]?[0-9]+|0o[0-7]+|0x[0-9a-fA-F]+)$"));
    static const QRegularExpression real(QStringLiteral(
        "^([-+]?(\\.[0-9]+|[0-9]+(\\.[0-9]*)?)([eE][-+]?[0-9]+)?|[-+]?\\.(inf|Inf|INF)|\\.(nan|NaN|NAN))$"));
    const QString s = QString::fromStdString(node.Scalar());
    if (null.match(s).hasMatch())
        return ScalarKind::Null;
    if (boolean.match(s).hasMatch())
        return ScalarKind::Bool;
    if (integer.match(s).hasMatch())
        return ScalarKind::Int;
    if (real.match(s).hasMatch())
        return ScalarKind::Float;
    return ScalarKind::Text;
}

// A real number written the way numbers are shown elsewhere in the product's
// skill data: shortest round-trip digits, integral values with ".0".
QString realText(double v)
{
    if (std::isnan(v))
        return QStringLiteral("NaN");
    if (std::isinf(v))
        return v > 0 ? QStringLiteral("Infinity") : QStringLiteral("-Infinity");
    // Integral values below 1e21 print in fixed notation plus ".0": 1e3 gives "1000.0" and -2
    // gives "-2.0". Other values use the shortest round-trip form: 0.1 gives "0.1" and 1e21 gives
    // "1e+21".
    if (v == std::floor(v) && std::fabs(v) < 1e21) {
        char buf[64];
        const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
        return QString::fromLatin1(buf, r.ptr - buf) + QStringLiteral(".0");
    }
    char buf[64];
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    return QString::fromLatin1(buf, r.ptr - buf);
}

QString scalarText(const YAML::Node &node)
{
    const QString s = QString::fromStdString(node.Scalar());
    switch (kindOf(node)) {
    case ScalarKind::Null:
        return QStringLiteral("null");
    case ScalarKind::Bool:
        return s.toLower();
    case ScalarKind::Int: {
        bool ok = false;
        qlonglong n = 0;
        // "0o17" gives 15, "0x1F" gives 31 and "007" gives 7. A number too large for qlonglong
        // fails toLongLong and is returned as written.
        if (s.startsWith(QLatin1String("0o")))
            n = s.mid(2).toLongLong(&ok, 8);
        else if (s.startsWith(QLatin1String("0x")))
            n = s.mid(2).toLongLong(&ok, 16);
        else
            n = s.toLongLong(&ok, 10);
        return ok ? QString::number(n) : s;
    }
    case ScalarKind::Float: {
        // ".inf", "-.Inf" and ".NaN" are recognised by their endings; a sign in front of ".inf"
        // decides its direction.
        const QString lower = s.toLower();
        if (lower.endsWith(QLatin1String("nan")))
            return realText(std::nan(""));
        if (lower.endsWith(QLatin1String("inf")))
            return realText(lower.startsWith(QLatin1Char('-')) ? -INFINITY : INFINITY);
        return realText(s.toDouble());
    }
    case ScalarKind::Text:
        return s;
    }
    // Reached only for a value outside the enum.
    return s;
}

// The text form of any value: collections as "[a, b]" and "{k: v}".
void appendText(const YAML::Node &node, QString &out, int depth)
{
    // Output stops growing once past the cap or 64 levels deep, so a small document with aliases
    // cannot expand without bound. The last scalar may overshoot the cap; textValue cuts the
    // result back.
    if (out.size() > kMaxTextForm || depth > 64)
        return;
    if (node.IsSequence()) {
        out += QLatin1Char('[');
        bool first = true;
        for (const YAML::Node &item : node) {
            if (!first)
                out += QStringLiteral(", ");
            first = false;
            appendText(item, out, depth + 1);
            if (out.size() > kMaxTextForm)
                return;
        }
        out += QLatin1Char(']');
    } else if (node.IsMap()) {
        out += QLatin1Char('{');
        bool first = true;
        for (const auto &pair : node) {
            if (!first)
                out += QStringLiteral(", ");
            first = false;
            // Keys use their own text form too, so "a: [1, ~]" under a map reads "{a: [1, null]}".
            appendText(pair.first, out, depth + 1);
            out += QStringLiteral(": ");
            appendText(pair.second, out, depth + 1);
            if (out.size() > kMaxTextForm)
                return;
        }
        out += QLatin1Char('}');
    } else if (node.IsScalar() || node.IsNull()) {
        out += scalarText(node);
    }
}

// None gives "", anything else its text form, trimmed.
QString textValue(const YAML::Node &map, const char *key)
{
    const YAML::Node value = map[key];
    // A missing key and an explicit null ("name:" or "name: ~") both give "". "name: 0x10" gives
    // "16" and "name: [a, b]" gives "[a, b]".
    if (!value.IsDefined() || kindOf(value) == ScalarKind::Null)
        return QString();
    QString out;
    appendText(value, out, 0);
    return out.left(kMaxTextForm).trimmed();
}

// A YAML boolean is itself, none is false, anything
// else is true exactly when its text form reads "true" (so yes and on are not).
bool boolValue(const YAML::Node &map, const char *key)
{
    const YAML::Node value = map[key];
    if (!value.IsDefined() || kindOf(value) == ScalarKind::Null)
        return false;
    // "True" and "TRUE" are true. Any other kind goes through its text form, so a quoted "true" is
    // true while yes, on and 1 are false.
    if (kindOf(value) == ScalarKind::Bool)
        return value.Scalar() == "true" || value.Scalar() == "True" || value.Scalar() == "TRUE";
    return textValue(map, key).toLower() == QLatin1String("true");
}

// The front matter as a YAML mapping; none when it does not parse to one.
std::optional<YAML::Node> yamlMapping(const QString &frontmatter)
{
    try {
        // A parse error is caught. Empty front matter loads as a null node and, like a scalar or
        // list document, is rejected as not a mapping.
        const YAML::Node doc = YAML::Load(frontmatter.toStdString());
        if (!doc.IsMap())
            return std::nullopt;
        return doc;
    } catch (const YAML::Exception &) {
        return std::nullopt;
    }
}

} // namespace

namespace skills {

std::optional<FrontmatterSplit> splitFrontmatter(const QString &text)
{
    // The first later line that trims to "---" closes the block. "---\nname: a\n---\n\nBody" gives
    // front matter "name: a" and body "Body".
    const QStringList lines = splitLines(withoutByteOrderMark(text));
    if (lines.isEmpty() || lines.first().trimmed() != QLatin1String("---"))
        return std::nullopt;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        if (lines[i].trimmed() == QLatin1String("---"))
            return FrontmatterSplit{lines.mid(1, i - 1).join(QLatin1Char('\n')),
                                    leftTrimmed(lines.mid(i + 1).join(QLatin1Char('\n')))};
    }
    return std::nullopt;
}

SkillMdMetadata fallbackFromBody(const QString &markdown)
{
    // Only "#" followed by whitespace matches, so "## x" is not taken. "#" plus two spaces
    // captures a blank name, which trims to empty. Lines before the heading are skipped, and
    // without a heading the description stays empty.
    static const QRegularExpression heading(QStringLiteral("^#\\s+(.+)$"));
    std::optional<QString> name;
    QString description;
    for (const QString &line : splitLines(markdown)) {
        if (!name) {
            const QRegularExpressionMatch m = heading.match(line);
            if (m.hasMatch())
                name = m.captured(1).trimmed();
            continue;
        }
        const QString trimmed = line.trimmed();
        if (trimmed.isEmpty() || trimmed.startsWith(QLatin1Char('#')))
            continue;
        description += trimmed + QLatin1Char('\n');
        if (description.size() > kDescriptionLimit)
            break;
    }
    return SkillMdMetadata{name.value_or(kUnnamed), description.trimmed(), false};
}

ParsedSkillMarkdown parseSkillMarkdown(const QString &text)
{
    // Without front matter, the whole text (trimmed) is the body and the other fields are empty.
    // Front matter that is not a mapping leaves the fields empty but keeps the body; this reading
    // never uses fallbackFromBody.
    const QString unmarked = withoutByteOrderMark(text);
    const std::optional<FrontmatterSplit> split = splitFrontmatter(unmarked);
    if (!split)
        return ParsedSkillMarkdown{{}, {}, {}, {}, unmarked.trimmed()};
    ParsedSkillMarkdown out;
    out.body = split->body;
    if (const std::optional<YAML::Node> map = yamlMapping(split->frontmatter)) {
        out.name = textValue(*map, "name");
        out.description = textValue(*map, "description_zh");
        if (out.description.isEmpty())
            out.description = textValue(*map, "description");
        out.source = textValue(*map, "source");
        out.version = textValue(*map, "version");
    }
    return out;
}

} // namespace skills

// splitFrontmatter strips the BOM itself; the fallback on the whole text needs it stripped
// explicitly.
SkillMdMetadata parseSkillMdContent(const QString &text)
{
    const std::optional<skills::FrontmatterSplit> split = skills::splitFrontmatter(text);
    if (!split)
        return skills::fallbackFromBody(withoutByteOrderMark(text));
    const std::optional<YAML::Node> map = yamlMapping(split->frontmatter);
    if (!map)
        return skills::fallbackFromBody(split->body);
    const QString name = textValue(*map, "name");
    const QString description = textValue(*map, "description");
    // With neither name nor description, the body decides both, and builtin is false even if set.
    if (name.isEmpty() && description.isEmpty())
        return skills::fallbackFromBody(split->body);
    // Only the name may come from the body: "description: x" over "# Tool" gives name "Tool",
    // description "x" and builtin from the YAML.
    return SkillMdMetadata{name.isEmpty() ? skills::fallbackFromBody(split->body).name : name, description,
                           boolValue(*map, "builtin")};
}
