// Live reply benchmark: 10,000 deltas appended to one streaming assistant
// bubble. Each step is what the UI thread does for a delta: hand the bubble
// the longer text, lay it out at the column width and paint the bottom
// 800 px the viewport shows. As on screen, the earlier turn stands above the
// reply, so the viewport is full from the first delta on and the steps
// compare like with like. Prints the longest step and the cost of steps
// around the 100th and the 10,000th (median of 50 neighbours each).
#include "features/chat/models/message.h"
#include "features/chat/ui/bubbles/chat_message_bubble.h"
#include "ui/look/appearance.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>
#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

constexpr int kDeltas = 10000;
constexpr int kWidth = 1100;
constexpr int kViewport = 800;

// A delta of a few words; a paragraph ends every 40 deltas, now and then
// with a list, a table row or a code fence, so the reply has every kind of block.
QString delta(int i)
{
    static const QStringList words{QStringLiteral("合同"),   QStringLiteral("条款 "),     QStringLiteral("the lease "),
                                   QStringLiteral("违约金"), QStringLiteral("**重点** "), QStringLiteral("`code` ")};
    QString d = words[i % words.size()];
    if (i % 40 == 39) {
        switch ((i / 40) % 4) {
        case 0:
            d += QStringLiteral("\n\n");
            break;
        case 1:
            d += QStringLiteral("\n\n- 列表项\n- 另一项\n\n");
            break;
        case 2:
            d += QStringLiteral("\n\n| a | b |\n|---|---|\n| 1 | 2 |\n\n");
            break;
        default:
            d += QStringLiteral("\n\n```\nlet x = 1;\n```\n\n");
            break;
        }
    }
    return d;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace

int main(int argc, char *argv[])
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ui::installAppearance();

    // As the app does once its window is up.
    ChatMessageBubble::warmUp();

    QWidget window;
    window.resize(kWidth, kViewport);
    // The column of the conversation: the previous reply, then the live one.
    auto *column = new QWidget(&window);
    auto *previous = new ChatMessageBubble(column);
    Message earlier;
    earlier.id = QStringLiteral("earlier");
    earlier.role = QStringLiteral("assistant");
    for (int i = 0; i < 400; ++i)
        earlier.content += delta(i);
    previous->setMessage(earlier, {.showAssistantHeader = true});
    const int previousHeight = previous->heightForWidth(kWidth - 48);
    previous->setGeometry(24, 0, kWidth - 48, previousHeight);
    auto *bubble = new ChatMessageBubble(column);
    Message reply;
    reply.id = QStringLiteral("live");
    reply.role = QStringLiteral("assistant");
    bubble->setMessage(reply, {.isWaiting = true, .showAssistantHeader = true});
    window.show();
    QImage frame(kWidth, kViewport, QImage::Format_ARGB32_Premultiplied);
    {
        // The earlier turn is on screen before the reply starts.
        const int waiting = bubble->heightForWidth(kWidth - 48);
        bubble->setGeometry(24, previousHeight, kWidth - 48, waiting);
        column->setGeometry(0, 0, kWidth, previousHeight + waiting);
        QPainter painter(&frame);
        column->render(&painter, QPoint(0, 0), QRegion(0, previousHeight + waiting - kViewport, kWidth, kViewport));
    }

    std::vector<double> steps;
    steps.reserve(kDeltas);
    QString text;
    for (int i = 0; i < kDeltas; ++i) {
        text += delta(i);
        reply.content = text;
        QElapsedTimer timer;
        timer.start();
        bubble->setMessage(reply, {.showAssistantHeader = true, .streaming = true});
        const int height = bubble->heightForWidth(kWidth - 48);
        bubble->setGeometry(24, previousHeight, kWidth - 48, height);
        column->setGeometry(0, 0, kWidth, previousHeight + height);
        frame.fill(Qt::white);
        QPainter painter(&frame);
        const int top = previousHeight + height - kViewport;
        column->render(&painter, QPoint(0, 0), QRegion(0, top, kWidth, kViewport));
        painter.end();
        steps.push_back(timer.nsecsElapsed() / 1e6);
        // Let queued work (formula pictures, posted layout requests) run as the event loop would.
        QCoreApplication::processEvents();
    }

    const auto longestAt = std::max_element(steps.begin(), steps.end());
    const double longest = *longestAt;
    const long over = std::count_if(steps.begin(), steps.end(), [](double ms) { return ms > 16; });
    const double early = median(std::vector<double>(steps.begin() + 75, steps.begin() + 125));
    const double late = median(std::vector<double>(steps.end() - 50, steps.end()));
    std::printf("live bubble: %d deltas, %lld characters\n", kDeltas, static_cast<long long>(text.size()));
    std::vector<double> sorted = steps;
    std::sort(sorted.begin(), sorted.end());
    std::printf("  longest step: %.2f ms at delta %ld (goal <= 16 ms); %ld steps over 16 ms, p99 %.2f ms\n", longest,
                long(longestAt - steps.begin()) + 1, over, sorted[sorted.size() * 99 / 100]);
    std::printf("  step near the 100th: %.3f ms, near the 10,000th: %.3f ms, ratio %.2f (goal <= 2)\n", early, late,
                late / early);
    return 0;
}
