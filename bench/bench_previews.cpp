// Preview benchmark: the cards that show a few lines of a text of any length
// (a result card's summary in the chat, a skill's and an app's description, an
// expert's, a label of a few lines) given texts of 10 K, 200 K, 1 M and 5 M
// characters. Each row is what the UI thread does for one paint or one width
// of a resize; its figures are medians, and the last column is the worst of
// the longer texts against the 10 K one in the same run.
//
//   bench_previews [largest size in characters]
#include "features/app_store/ui/app_store_card.h"
#include "features/chat/ui/bubbles/chat_result_card_bubble.h"
#include "features/expert/ui/expert_card.h"
#include "features/skills/ui/skill_card.h"
#include "ui/look/appearance.h"
#include "ui/look/theme.h"
#include "ui/widgets/elided_label.h"
#include "ui/widgets/elided_lines.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

namespace {

constexpr qsizetype kSizes[] = {10'000, 200'000, 1'000'000, 5'000'000};
constexpr int kRounds = 7;
// A row stops repeating once it has spent this long on one size.
constexpr qint64 kRowBudgetMs = 3000;

// Prose as a model or a store writes it: Chinese and Latin, numbers, a line
// break now and then.
QString prose(qsizetype length)
{
    static const QStringList sentences{
        QStringLiteral("甲方应于合同签订之日起十五日内支付全部货款，逾期按日万分之五支付违约金。"),
        QStringLiteral("The lessee shall return the premises in the condition received, fair wear excepted. "),
        QStringLiteral("依据《民法典》第五百七十七条，当事人一方不履行合同义务的，应当承担违约责任。\n"),
        QStringLiteral("Clause 12.3 caps the liability at 120% of the fees paid in the preceding 12 months. "),
    };
    QString text;
    text.reserve(length + 100);
    for (int i = 0; text.size() < length; ++i)
        text += sentences[i % sentences.size()];
    text.truncate(length);
    return text;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// The median of `step` over a few rounds (fewer when one takes seconds).
double measure(const std::function<void()> &step)
{
    std::vector<double> ms;
    QElapsedTimer total;
    total.start();
    while (ms.size() < size_t(kRounds) && (ms.empty() || total.elapsed() < kRowBudgetMs)) {
        QElapsedTimer timer;
        timer.start();
        step();
        ms.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    return median(ms);
}

void paint(QWidget &widget)
{
    QImage image(widget.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    QPainter painter(&image);
    widget.render(&painter);
}

struct Row {
    const char *name;
    // Makes the widgets for a text; returns one step to measure.
    std::function<std::function<void()>(const QString &text)> prepare;
};

// The card of a result card bubble, as the chat's list asks it at a new width:
// its height there, then a paint.
std::function<void()> resultCardResize(const QString &summary, std::shared_ptr<QWidget> &keep)
{
    auto bubble = std::make_shared<ChatResultCardBubble>();
    keep = bubble;
    ResultCardData card;
    card.id = QStringLiteral("c1");
    card.cardType = QStringLiteral("legal_consult");
    card.title = QStringLiteral("法律咨询");
    card.summary = summary;
    bubble->setCard(card, {});
    QWidget *body = bubble->findChild<QWidget *>(QStringLiteral("chatResultCard"));
    auto width = std::make_shared<int>(360);
    return [body, width] {
        *width = *width >= 600 ? 360 : *width + 40;
        body->resize(*width, body->heightForWidth(*width));
        paint(*body);
    };
}

} // namespace

int main(int argc, char *argv[])
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ui::installAppearance();
    const qsizetype largest = argc > 1 ? QByteArray(argv[1]).toLongLong() : kSizes[3];

    std::vector<std::shared_ptr<QWidget>> kept;
    const std::vector<Row> rows{
        {"kit's elidedLines, 2 lines at 300 px",
         [](const QString &text) -> std::function<void()> {
             return [text] { ui::elidedLines(text, theme::font::ui(theme::font::kSmall), 300, 2); };
         }},
        {"result card in the chat, each width of a resize",
         [&kept](const QString &text) {
             kept.emplace_back();
             return resultCardResize(text, kept.back());
         }},
        {"skill card, a paint (hover)",
         [&kept](const QString &text) -> std::function<void()> {
             auto card = std::make_shared<SkillCard>(QStringLiteral("合同审查"), text, QStringLiteral("合"),
                                                     QStringLiteral("contract"), StoreCardState::installable);
             card->resize(320, 88);
             kept.push_back(card);
             return [card] { paint(*card); };
         }},
        {"app store card, a paint (hover frame)",
         [&kept](const QString &text) -> std::function<void()> {
             StoreAppItem item;
             item.appId = QStringLiteral("contract01");
             item.toolName = QStringLiteral("合同助手");
             item.toolDec = text;
             auto card = std::make_shared<AppStoreCard>(item, false, false, false);
             card->resize(180, 200);
             kept.push_back(card);
             return [card] { paint(*card); };
         }},
        {"expert card, a paint (hover)",
         [&kept](const QString &text) -> std::function<void()> {
             Expert expert;
             expert.expertId = QStringLiteral("e1");
             expert.expertName = QStringLiteral("张律师");
             expert.expertDesc = text;
             auto card = std::make_shared<ExpertCard>(expert, false);
             card->resize(theme::experts::kGridCell, theme::experts::kCardHeight);
             kept.push_back(card);
             return [card] { paint(*card); };
         }},
        {"label of 3 lines, each width of a resize",
         [&kept](const QString &text) -> std::function<void()> {
             auto label = std::make_shared<ui::ElidedLabel>(text, 3);
             kept.push_back(label);
             auto width = std::make_shared<int>(300);
             return [label, width] {
                 *width = *width >= 540 ? 300 : *width + 40;
                 label->resize(*width, label->heightForWidth(*width));
                 paint(*label);
             };
         }},
    };

    std::vector<QString> texts;
    for (const qsizetype size : kSizes) {
        if (size <= largest)
            texts.push_back(prose(size));
    }
    std::printf("previews of texts of");
    for (const QString &text : texts)
        std::printf(" %lld", static_cast<long long>(text.size()));
    std::printf(" characters (ms, median)\n");
    double worst = 0;
    double slowestBase = 0;
    for (const Row &row : rows) {
        std::printf("  %-50s", row.name);
        double base = 0;
        double rowWorst = 0;
        for (const QString &text : texts) {
            const std::function<void()> step = row.prepare(text);
            const double ms = measure(step);
            std::printf(" %10.3f", ms);
            std::fflush(stdout);
            if (base == 0)
                base = ms;
            else
                rowWorst = std::max(rowWorst, ms / base);
        }
        std::printf("   ratio to 10 K %.2f\n", rowWorst);
        worst = std::max(worst, rowWorst);
        slowestBase = std::max(slowestBase, base);
        kept.clear();
    }
    std::printf("slowest row of the 10 K text: %.3f ms (goal under 5 ms)\n", slowestBase);
    std::printf("worst ratio of a longer text to the 10 K one: %.2f (limit 3.00)\n", worst);
    return 0;
}
