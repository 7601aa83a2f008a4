// Workflow canvas benchmark: a graph of 1,000 nodes and 2,000 edges (a grid
// of cards in the four kinds, some with run badges, subtitles and durations)
// on a 1280 x 800 canvas. Each frame is the UI work of one input event and
// the paint it causes, driven through the widget with real mouse and wheel
// events:
//   open      the first paint after the graph is set
//   pan       dragging the background across the graph
//   zoom out  wheel steps down to the smallest scale, then panning there
//   hover     pointer moves over cards, ports, edges and the background
//   drag      moving one card (the graph changes every frame)
// A paint draws afresh only a share of the cards and edges; the frames that
// finish the rest until the final look count in their phase (so the open
// phase has more than one frame).
// Goal: the longest frame within 16 ms. The baseline is the same canvas with
// an empty graph (grid and frame only), moved through the same steps.
//
// Then two files the loader accepts (under its size cap) that pile work onto
// one place of the screen, read from their JSON text as a load reads them:
//   stacked   85,000 cards at one position
//   parallel  150,000 edges between the same two cards
// each opened (the first paint and those that finish it, up to a limit) and
// hovered (the pointer across the pile and off it). Goal: no frame longer
// than a few frames' budget, and the paints finish.
#include "core/state/provider.h"
#include "features/workflow/controllers/workflow_editor_actions.h"
#include "features/workflow/models/workflow_graph.h"
#include "features/workflow/models/workflow_json.h"
#include "features/workflow/providers/workflow_providers.h"
#include "features/workflow/ui/workflow_canvas.h"
#include "ui/look/appearance.h"
#include "ui/look/motion.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QMouseEvent>
#include <QWheelEvent>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <numeric>
#include <vector>

namespace {

constexpr int kNodes = 1000;
constexpr int kEdges = 2000;
constexpr int kColumns = 25;
const QSize kCanvas(1280, 800);

QString idOf(int i) { return QStringLiteral("n%1").arg(i); }

WorkflowGraph benchGraph()
{
    static const char *const kinds[] = {"input", "llm", "code", "output"};
    WorkflowGraph g = WorkflowGraph::empty();
    for (int i = 0; i < kNodes; ++i) {
        WorkflowNode n;
        n.id = idOf(i);
        n.type = QString::fromLatin1(kinds[i % 4]);
        n.title = QStringLiteral("第 %1 步：审查合同条款").arg(i);
        n.position = QPointF((i % kColumns) * 320.0, (i / kColumns) * 180.0);
        if (i % 3 == 0)
            n.params["subtitle"] = "提取关键条款并整理格式";
        if (i % 5 == 0)
            n.params["duration"] = "1.2s";
        g.nodes.append(n);
    }
    // Each node to the next and to the one below, then a few longer links.
    for (int i = 0; i < kNodes && g.edges.size() < kEdges; ++i) {
        if (i + 1 < kNodes)
            g.edges.append(
                {QStringLiteral("a%1").arg(i), idOf(i), QStringLiteral("out"), idOf(i + 1), QStringLiteral("in")});
        if (i + kColumns < kNodes)
            g.edges.append({QStringLiteral("b%1").arg(i), idOf(i), QStringLiteral("out"), idOf(i + kColumns),
                            QStringLiteral("in")});
    }
    for (int i = 0; g.edges.size() < kEdges; ++i)
        g.edges.append({QStringLiteral("c%1").arg(i), idOf(i * 7 % kNodes), QStringLiteral("out"),
                        idOf((i * 13 + 50) % kNodes), QStringLiteral("in")});
    return g;
}

WorkflowRunStatuses benchStatuses()
{
    static const char *const statuses[] = {"success", "running", "failed", "idle"};
    WorkflowRunStatuses out;
    for (int i = 0; i < kNodes; i += 2)
        out.insert(idOf(i), QString::fromLatin1(statuses[(i / 2) % 4]));
    return out;
}

struct Figures {
    std::vector<double> frames;
    void add(double ms) { frames.push_back(ms); }
    double longest() const { return frames.empty() ? 0 : *std::max_element(frames.begin(), frames.end()); }
    double mean() const
    {
        return frames.empty() ? 0 : std::accumulate(frames.begin(), frames.end(), 0.0) / double(frames.size());
    }
    double p95() const
    {
        if (frames.empty())
            return 0;
        std::vector<double> sorted = frames;
        std::sort(sorted.begin(), sorted.end());
        return sorted[std::min(sorted.size() - 1, std::size_t(double(sorted.size()) * 0.95))];
    }
};

// One frame: the event, then the paint it asked for, as the window would
// get it.
double timedFrame(WorkflowCanvas &canvas, const std::function<void()> &input)
{
    QElapsedTimer clock;
    clock.start();
    input();
    canvas.repaint();
    return double(clock.nsecsElapsed()) / 1e6;
}

// The frame of an event, then each frame that finishes what its paint left
// for later (cards and edges drawn afresh a share per frame), until the
// canvas shows the final look; false when it did not within `limit` frames
// or a minute.
bool frame(WorkflowCanvas &canvas, Figures &figures, const std::function<void()> &input, int limit = 1 << 30)
{
    QElapsedTimer clock;
    clock.start();
    figures.add(timedFrame(canvas, input));
    for (int frames = 1; canvas.leftOverForTesting(); ++frames) {
        if (frames >= limit || clock.elapsed() > 60000)
            return false;
        figures.add(timedFrame(canvas, [] {}));
    }
    return true;
}

void mouse(WorkflowCanvas &canvas, QEvent::Type type, QPointF at, Qt::MouseButtons buttons)
{
    const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent event(type, at, canvas.mapToGlobal(at), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(&canvas, &event);
}

void wheel(WorkflowCanvas &canvas, QPointF at, int angle)
{
    QWheelEvent event(at, canvas.mapToGlobal(at), QPoint(), QPoint(0, angle), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(&canvas, &event);
}

// A background drag by `step` per frame, `frames` times, starting at `from`.
void pan(WorkflowCanvas &canvas, Figures &figures, QPointF from, QPointF step, int frames)
{
    QPointF at = from;
    mouse(canvas, QEvent::MouseButtonPress, at, Qt::LeftButton);
    for (int i = 0; i < frames; ++i) {
        at += step;
        frame(canvas, figures, [&] { mouse(canvas, QEvent::MouseMove, at, Qt::LeftButton); });
    }
    mouse(canvas, QEvent::MouseButtonRelease, at, Qt::NoButton);
}

struct Run {
    Figures open, panning, zoom, hover, drag;
    double longest() const
    {
        return std::max({open.longest(), panning.longest(), zoom.longest(), hover.longest(), drag.longest()});
    }
};

Run run(const WorkflowGraph &graph, const WorkflowRunStatuses &statuses)
{
    ProviderScope::current().reset();
    WorkflowCanvas canvas;
    canvas.resize(kCanvas);
    canvas.show();
    QApplication::processEvents();
    Run r;
    frame(canvas, r.open, [&] {
        workflowGraphProvider().set(graph);
        workflowNodeRunStatusProvider().set(statuses);
        workflowSelectedNodeIdsProvider().set({idOf(26), idOf(27)});
    });

    // Pan over the background between the first two rows: right, then down.
    pan(canvas, r.panning, {300, 140}, {-24, 0}, 60);
    pan(canvas, r.panning, {300, 140}, {0, -12}, 60);

    // Zoom out step by step around the middle, then pan at the smallest scale.
    for (int i = 0; i < 20; ++i)
        frame(canvas, r.zoom, [&] { wheel(canvas, QPointF(640, 400), -120); });
    pan(canvas, r.zoom, {5, 5}, {2, 1}, 60);

    // Back to the start; hover a row of cards, their ports, edges and the gaps.
    Figures back;
    frame(canvas, back, [&] { workflowGraphProvider().set(graph); });
    for (int x = 0; x < kCanvas.width(); x += 8)
        frame(canvas, r.hover, [&] { mouse(canvas, QEvent::MouseMove, QPointF(x, 230), Qt::NoButton); });
    for (int y = 0; y < kCanvas.height(); y += 8)
        frame(canvas, r.hover, [&] { mouse(canvas, QEvent::MouseMove, QPointF(292, y), Qt::NoButton); });

    // Drag the card of node 27 (at 640, 180) around.
    QPointF at(700, 220);
    mouse(canvas, QEvent::MouseMove, at, Qt::NoButton);
    mouse(canvas, QEvent::MouseButtonPress, at, Qt::LeftButton);
    for (int i = 0; i < 60; ++i) {
        at += QPointF(i < 30 ? 6 : -6, 3);
        frame(canvas, r.drag, [&] { mouse(canvas, QEvent::MouseMove, at, Qt::LeftButton); });
    }
    mouse(canvas, QEvent::MouseButtonRelease, at, Qt::NoButton);
    return r;
}

void print(const char *phase, const Figures &graph, const Figures &baseline)
{
    std::printf(
        "  %-9s %4zu frames: longest %6.2f ms, p95 %6.2f ms, mean %6.2f ms   (empty canvas: longest %5.2f ms)\n", phase,
        graph.frames.size(), graph.longest(), graph.p95(), graph.mean(), baseline.longest());
}

// A graph file's text: `nodes` and `edges` as JSON arrays.
QByteArray fileText(const QByteArray &nodes, const QByteArray &edges)
{
    return "{\"schemaVersion\":1,\"id\":\"pile\",\"name\":\"pile\",\"nodes\":" + nodes + ",\"edges\":" + edges + "}";
}

QByteArray stackedFile()
{
    static const char *const kinds[] = {"input", "llm", "code", "output"};
    QByteArray nodes = "[";
    for (int i = 0; i < 85000; ++i) {
        nodes += QStringLiteral("%1{\"id\":\"n%2\",\"type\":\"%3\",\"title\":\"第 %2 步：审查合同条款\","
                                "\"position\":{\"x\":400,\"y\":300},\"params\":{\"subtitle\":\"提取关键条款\"}}")
                     .arg(i ? "," : "")
                     .arg(i)
                     .arg(QLatin1String(kinds[i % 4]))
                     .toUtf8();
    }
    return fileText(nodes + "]", "[]");
}

QByteArray parallelFile()
{
    QByteArray edges = "[";
    for (int i = 0; i < 150000; ++i) {
        edges += QStringLiteral("%1{\"id\":\"e%2\",\"fromNodeId\":\"a\",\"fromPortId\":\"out\",\"toNodeId\":\"b\","
                                "\"toPortId\":\"in\"}")
                     .arg(i ? "," : "")
                     .arg(i)
                     .toUtf8();
    }
    const QByteArray nodes =
        "[{\"id\":\"a\",\"type\":\"input\",\"title\":\"合同文本\",\"position\":{\"x\":200,\"y\":240}},"
        "{\"id\":\"b\",\"type\":\"llm\",\"title\":\"条款审查\",\"position\":{\"x\":760,\"y\":420}}]";
    return fileText(nodes, edges + "]");
}

// Opens a file's graph and hovers across where it piles up: along the row
// at `y` and back.
void pile(const char *name, const QByteArray &text, int y)
{
    if (text.size() > workflow_actions::kMaxFileBytes) {
        std::printf("  %-9s file of %lld bytes is over the loader's cap\n", name, static_cast<long long>(text.size()));
        return;
    }
    WorkflowGraph graph;
    try {
        graph = WorkflowGraph::fromJson(workflow_json::decode(text));
    } catch (...) {
        std::printf("  %-9s not read\n", name);
        return;
    }
    ProviderScope::current().reset();
    WorkflowCanvas canvas;
    canvas.resize(kCanvas);
    canvas.show();
    QApplication::processEvents();
    Figures open, hover;
    const bool finished = frame(
        canvas, open, [&] { workflowGraphProvider().set(graph); }, 2000);
    bool hoverFinished = true;
    for (int x = 40; x < kCanvas.width(); x += 80)
        hoverFinished &= frame(
            canvas, hover, [&] { mouse(canvas, QEvent::MouseMove, QPointF(x, y), Qt::NoButton); }, 200);
    std::printf("  %-9s %.1f MB, %lld nodes, %lld edges\n", name, double(text.size()) / 1048576.0,
                static_cast<long long>(graph.nodes.size()), static_cast<long long>(graph.edges.size()));
    std::printf("    open  %4zu frames: longest %8.2f ms, mean %8.2f ms, total %9.1f ms%s\n", open.frames.size(),
                open.longest(), open.mean(), open.mean() * double(open.frames.size()),
                finished ? "" : "  (not finished)");
    std::printf("    hover %4zu frames: longest %8.2f ms, mean %8.2f ms, total %9.1f ms%s\n", hover.frames.size(),
                hover.longest(), hover.mean(), hover.mean() * double(hover.frames.size()),
                hoverFinished ? "" : "  (not finished)");
    std::fflush(stdout);
}

} // namespace

int main(int argc, char *argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ui::installAppearance();
    // Hover progress jumps to its end, so every frame paints the final look.
    ui::setAnimationsFrozen(true);

    const WorkflowGraph graph = benchGraph();
    const WorkflowRunStatuses statuses = benchStatuses();
    run(graph, statuses); // warm up: fonts, glyph and icon caches
    const Run measured = run(graph, statuses);
    WorkflowGraph empty = WorkflowGraph::empty();
    const Run baseline = run(empty, {});

    std::printf("workflow canvas, %lld nodes, %lld edges, %d x %d\n", static_cast<long long>(graph.nodes.size()),
                static_cast<long long>(graph.edges.size()), kCanvas.width(), kCanvas.height());
    print("open", measured.open, baseline.open);
    print("pan", measured.panning, baseline.panning);
    print("zoom out", measured.zoom, baseline.zoom);
    print("hover", measured.hover, baseline.hover);
    print("drag", measured.drag, baseline.drag);
    std::printf("  longest frame %.2f ms (goal: <= 16 ms); empty canvas %.2f ms; ratio %.2f\n", measured.longest(),
                baseline.longest(), measured.longest() / std::max(0.001, baseline.longest()));
    std::fflush(stdout);

    std::printf("files that pile up in one place, %d x %d\n", kCanvas.width(), kCanvas.height());
    // The stacked cards lie at (400, 300), the parallel edges run from
    // (348, 268) to (760, 470), their middle at (554, 369).
    pile("stacked", stackedFile(), 340);
    pile("parallel", parallelFile(), 369);
    return 0;
}
