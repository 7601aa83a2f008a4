// SKILL.md readings: front matter, YAML values as the core schema reads them,
// the body fallback and the display reading.
#include "features/skills/services/skill_md.h"
#include "support/test_main.h"

// Checks two readers of SKILL.md text: parseSkillMdContent for name, description and builtin, and
// skills::parseSkillMarkdown for the display fields and body.
class TestSkillMd : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void metadata_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("description");
        QTest::addColumn<bool>("builtin");

        QTest::newRow("name and description") << "---\nname: 合同审查\ndescription: 审查合同条款\n---\n# Body"
                                              << "合同审查"
                                              << "审查合同条款" << false;
        // A front matter with a description but no name keeps that description, while the name
        // comes from the first level-one heading.
        QTest::newRow("description only, name from the heading") << "---\ndescription: 来自前言\n---\n\n# 标题名\n正文"
                                                                 << "标题名"
                                                                 << "来自前言" << false;
        // With neither name nor description the front matter is set aside: both fields come from
        // the body, and builtin stays false although it is set.
        QTest::newRow("only builtin: the body decides, builtin false") << "---\nbuiltin: true\n---\n# 体\n说明"
                                                                       << "体"
                                                                       << "说明" << false;
        // Text before the heading is skipped and the heading is trimmed; the description gathers
        // the following lines, skipping blank lines and subheadings, trims each and joins them
        // with a newline.
        QTest::newRow("prose, heading, blank, subheading, two lines")
            << "开头的文字\n# 技能 A \n\n## 小节\n第一行\n  第二行  \n"
            << "技能 A"
            << "第一行\n第二行" << false;
        // Without a level-one heading the name falls back to a fixed default and the description
        // is empty.
        QTest::newRow("no level-one heading") << "## 二级\n正文"
                                              << "未命名技能"
                                              << "" << false;
        // A hash needs a following blank to start a heading, and a level-two heading before the
        // real one is ignored.
        QTest::newRow("hash without a blank is no heading") << "#标题\n## 二级\n# 真标题\nx"
                                                            << "真标题"
                                                            << "x" << false;
        // Lines are added until the total passes the limit: the first 150 characters stay under
        // it, the second line's 100 more cross it, so that line is kept whole and the third is
        // dropped.
        QTest::newRow("limit crossed by the second line")
            << "# T\n" + QString(150, QLatin1Char('a')) + "\n" + QString(100, QLatin1Char('b')) + "\nthird"
            << "T" << QString(150, QLatin1Char('a')) + "\n" + QString(100, QLatin1Char('b')) << false;
        QTest::newRow("byte-order mark before front matter") << QString(QChar(0xFEFF)) + "---\nname: N\n---\n"
                                                             << "N"
                                                             << "" << false;
        QTest::newRow("byte-order mark before a heading") << QString(QChar(0xFEFF)) + "# H\nd"
                                                          << "H"
                                                          << "d" << false;
        // An unclosed marker means no front matter, so the name line is just prose before the
        // heading.
        QTest::newRow("opening marker without closing") << "---\nname: X\n# Heading\nline"
                                                        << "Heading"
                                                        << "line" << false;
        // A list, or a front matter that fails to parse, falls back to the body as if there were
        // none.
        QTest::newRow("YAML that is not a mapping") << "---\n- a\n- b\n---\n# L\nd"
                                                    << "L"
                                                    << "d" << false;
        QTest::newRow("YAML that does not parse") << "---\nname: [unclosed\n---\n# P\nd"
                                                  << "P"
                                                  << "d" << false;
        QTest::newRow("CRLF lines") << "---\r\nname: W\r\ndescription: D\r\n---\r\nbody"
                                    << "W"
                                    << "D" << false;
        // Scalars are read as YAML types and turned back to text, so 1.10 is a float and comes out
        // as 1.1.
        QTest::newRow("number as text") << "---\nname: 42\ndescription: 1.10\n---\n"
                                        << "42"
                                        << "1.1" << false;
        // A null name counts as absent and the heading gives it, while the front matter's
        // description still holds.
        QTest::newRow("null name uses the heading") << "---\nname: ~\ndescription: d\n---\n# From body"
                                                    << "From body"
                                                    << "d" << false;
    }
    void metadata()
    {
        QFETCH(QString, text);
        QFETCH(QString, name);
        QFETCH(QString, description);
        QFETCH(bool, builtin);
        QCOMPARE(parseSkillMdContent(text), (SkillMdMetadata{name, description, builtin}));
    }

    // Core-schema booleans: only true/True/TRUE (or a text reading "true") count.
    void builtinValues_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<bool>("builtin");
        QTest::newRow("true") << "true" << true;
        QTest::newRow("TRUE") << "TRUE" << true;
        QTest::newRow("True") << "True" << true;
        // The quoted value is the text " true ", which counts once trimmed; a flow list holding
        // true does not.
        QTest::newRow("quoted with blanks") << "\" true \"" << true;
        QTest::newRow("quoted TRUE") << "'TRUE'" << true;
        QTest::newRow("yes") << "yes" << false;
        QTest::newRow("on") << "on" << false;
        QTest::newRow("1") << "1" << false;
        QTest::newRow("false") << "false" << false;
        QTest::newRow("empty") << "" << false;
        QTest::newRow("list") << "[true]" << false;
    }
    void builtinValues()
    {
        QFETCH(QString, value);
        QFETCH(bool, builtin);
        // A name is given so the front matter is honoured; the metadata rows show that without
        // name or description builtin is ignored.
        QCOMPARE(parseSkillMdContent("---\nname: n\nbuiltin: " + value + "\n---\n").builtin, builtin);
    }

    void display_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("fields"); // name, description, source, version, body
        // description_zh takes the place of description; the body loses its leading blank lines
        // and indentation but keeps its final newline.
        QTest::newRow("description_zh wins")
            << "---\nname: n\ndescription: en\ndescription_zh: 中文\nsource: s\nversion: 2\n---\n\n  body\n"
            << QStringList{"n", "中文", "s", "2", "body\n"};
        // A description_zh of only blanks counts as absent.
        QTest::newRow("blank description_zh gives description")
            << "---\nname: n\ndescription: en\ndescription_zh: '  '\n---\nb" << QStringList{"n", "en", "", "", "b"};
        // The version keeps its written text, so 1.0 is not shortened the way the metadata reading
        // turns 1.10 into 1.1.
        QTest::newRow("numeric version") << "---\nversion: 1.0\n---\n" << QStringList{"", "", "", "1.0", ""};
        // When the YAML fails, this reading leaves every field empty and returns the text after
        // the closing marker as the body, with no heading fallback.
        QTest::newRow("YAML fails: body only")
            << "---\nname: [unclosed\n---\nbody" << QStringList{"", "", "", "", "body"};
        // Without front matter the body is the whole text with the byte-order mark and surrounding
        // blanks removed, the heading included.
        QTest::newRow("no front matter: whole text trimmed")
            << QString(QChar(0xFEFF)) + "  # T\ntext  " << QStringList{"", "", "", "", "# T\ntext"};
    }
    void display()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, fields);
        const ParsedSkillMarkdown parsed = skills::parseSkillMarkdown(text);
        QCOMPARE((QStringList{parsed.name, parsed.description, parsed.source, parsed.version, parsed.body}), fields);
    }

    // Aliases may make a short front matter stand for a huge value: its text is bounded.
    void aliasExpansionIsBounded()
    {
        // Level a holds ten x; each of the ten levels b to k lists the previous one ten times, so
        // k stands for 10^11 x in 11 nested lists.
        QString yaml = QStringLiteral("a: &a [x, x, x, x, x, x, x, x, x, x]\n");
        QChar previous = QLatin1Char('a');
        for (char c = 'b'; c <= 'k'; ++c) {
            yaml += QStringLiteral("%1: &%1 [*%2, *%2, *%2, *%2, *%2, *%2, *%2, *%2, *%2, *%2]\n")
                        .arg(QLatin1Char(c))
                        .arg(previous);
            previous = QLatin1Char(c);
        }
        yaml += QStringLiteral("name: *k\n");
        const SkillMdMetadata meta = parseSkillMdContent("---\n" + yaml + "---\n");
        // The name must still open with the nested brackets yet stay within 64 KiB instead of
        // growing with the expansion.
        QVERIFY(meta.name.startsWith(QLatin1String("[[[[")));
        QVERIFY(meta.name.size() <= 64 * 1024);
    }
};

ORVANTA_TEST_MAIN(TestSkillMd)
#include "test_skill_md.moc"
