/*
 * Keeps TeX formulas keyed by display mode plus source text. It sends each unknown formula to one
 * long-lived Node helper as a numbered JSON line, and matches the answer lines on standard output
 * back to keys through m_inFlight. An answer whose SVG has a readable viewBox becomes Ready;
 * otherwise it becomes Failed, and finish stores it and emits formulaChanged. One timer covers all
 * outstanding requests. A timeout, an exit or a failed start goes through helperGone, which fails
 * every waiting formula and counts toward disabling rendering.
 */
#include "services/tex/tex_renderer.h"

#include "core/config/env_config.h"
#include "core/logging/app_logger.h"
#include "core/util/json.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>

namespace {

// After this many helper failures no further start is tried.
constexpr int kMaxHelperFailures = 3;

// MathJax writes viewBox="x y w h" on the root element.
QRectF readViewBox(const QByteArray &svg)
{
    static const QRegularExpression box(QStringLiteral("viewBox=\"([-0-9.e]+) ([-0-9.e]+) ([-0-9.e]+) ([-0-9.e]+)\""));
    // Only the text up to the first '>' is searched, so the root element's viewBox is matched and
    // not a nested one. With no '>', the whole SVG is searched.
    const qsizetype head = svg.indexOf('>');
    const auto m = box.match(QString::fromUtf8(svg.left(head < 0 ? svg.size() : head)));
    // A missing or non-numeric viewBox gives an empty rectangle, which readAnswers treats as no
    // picture.
    if (!m.hasMatch())
        return QRectF();
    return QRectF(m.captured(1).toDouble(), m.captured(2).toDouble(), m.captured(3).toDouble(),
                  m.captured(4).toDouble());
}

} // namespace

TexRenderer::TexRenderer() : TexRenderer(Config{}) {}

TexRenderer::TexRenderer(Config config, QObject *parent) : QObject(parent), m_config(std::move(config))
{
    if (m_config.helperDir.isEmpty())
        m_config.helperDir = EnvConfig::texHelperDir();
    m_answerTimer.setSingleShot(true);
    // Single-shot: it fires only when the helper stays silent for answerTimeoutMs while requests
    // are outstanding.
    connect(&m_answerTimer, &QTimer::timeout, this, [this] { helperGone(QStringLiteral("no answer")); });
    connect(&m_images, &FormulaImageCache::ready, this, &TexRenderer::imageReady);
}

TexRenderer::~TexRenderer()
{
    // The helper and any killed one still ending.
    for (QProcess *process : findChildren<QProcess *>()) {
        // Disconnected first so the finished and error handlers of the helper, or of one
        // helperGone left ending, cannot call back into a renderer being destroyed.
        process->disconnect();
        process->kill();
        process->waitForFinished(1000);
        delete process;
    }
}

QString TexRenderer::keyOf(const QString &tex, bool display)
{
    // Example: keyOf("x^2", true) gives "D:x^2". send relies on this two-character prefix.
    return (display ? QLatin1String("D:") : QLatin1String("I:")) + tex;
}

void TexRenderer::setManagedNode(const QString &path)
{
    m_managedNode = path;
    // Only a renderer disabled for want of a Node is re-enabled; one disabled by repeated helper
    // failures stays disabled.
    if (m_noNode && !path.isEmpty()) {
        m_noNode = false;
        m_disabled = false;
    }
}

const TexFormula *TexRenderer::find(const QString &key) const
{
    const auto it = m_formulas.constFind(key);
    return it == m_formulas.constEnd() ? nullptr : &*it;
}

const TexFormula &TexRenderer::request(const QString &tex, bool display)
{
    const QString key = keyOf(tex, display);
    auto it = m_formulas.find(key);
    if (it != m_formulas.end())
        return *it;
    it = m_formulas.insert(key, TexFormula{});
    m_order.push_back(key);
    if (m_disabled || tex.trimmed().isEmpty()) {
        it->state = TexFormula::State::Failed;
        it->error = QStringLiteral("not rendered");
    } else {
        send(key);
    }
    trim();
    // Looked up again because trim may have erased entries. If trim removed this key, operator[]
    // inserts a default entry.
    return m_formulas[key];
}

QImage TexRenderer::image(const QString &key, const QColor &color, qreal emPx, qreal dpr)
{
    const TexFormula *formula = find(key);
    if (!formula)
        return QImage();
    return m_images.image(key, *formula, color, emPx, dpr);
}

int TexRenderer::pendingCount() const { return int(m_inFlight.size()) + m_images.pendingCount(); }

void TexRenderer::ensureProcess()
{
    if (m_process)
        return;
    // The order of choice is the configured executable, then node on the PATH, then the managed
    // runtime's path.
    QString node = m_config.nodeExecutable;
    if (node.isEmpty())
        node = QStandardPaths::findExecutable(QStringLiteral("node"));
    if (node.isEmpty())
        node = m_managedNode;
    const QString script = QDir(m_config.helperDir).filePath(QStringLiteral("tex_helper.js"));
    if (node.isEmpty() || !QFileInfo::exists(script)) {
        m_disabled = true;
        // Only a missing Node sets m_noNode, so setManagedNode can lift the disable later; a
        // missing script leaves it permanent.
        m_noNode = node.isEmpty();
        logger::warning(QStringLiteral("[Tex] 公式渲染不可用: ") + (node.isEmpty() ? QStringLiteral("node") : script));
        return;
    }
    auto *process = new QProcess(this);
    process->setWorkingDirectory(m_config.helperDir);
    process->setProgram(node);
    process->setArguments({script});
    process->setProcessChannelMode(QProcess::SeparateChannels);
    connect(process, &QProcess::readyReadStandardOutput, this, &TexRenderer::readAnswers);
    connect(process, &QProcess::readyReadStandardError, this, [process] {
        const QByteArray err = process->readAllStandardError().trimmed();
        if (!err.isEmpty())
            logger::warning(QStringLiteral("[Tex] ") + QString::fromUtf8(err.left(500)));
    });
    connect(process, &QProcess::errorOccurred, this, [this, process](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart && process == m_process)
            helperGone(QStringLiteral("failed to start"));
    });
    connect(process, &QProcess::finished, this, [this, process] {
        if (process == m_process)
            helperGone(QStringLiteral("exited"));
    });
    m_process = process;
    // A fresh helper starts with an empty buffer, so a partial line from the previous helper is
    // never joined to its answers.
    m_buffer.clear();
    process->start();
}

void TexRenderer::send(const QString &key)
{
    ensureProcess();
    if (!m_process) {
        finish(key, TexFormula{TexFormula::State::Failed, {}, {}, QStringLiteral("not rendered")});
        return;
    }
    const qint64 id = m_nextId++;
    m_inFlight.insert(id, key);
    Json request = Json::object();
    request["id"] = id;
    // Example: key "I:a+b" sends tex "a+b" with display false.
    request["tex"] = key.mid(2).toStdString();
    request["display"] = key.startsWith(QLatin1String("D:"));
    m_process->write(json::dump(request) + '\n');
    // Only started here, never restarted, so a stream of new requests does not push the deadline
    // out.
    if (!m_answerTimer.isActive())
        m_answerTimer.start(m_config.answerTimeoutMs);
}

void TexRenderer::readAnswers()
{
    if (!m_process)
        return;
    // Output arrives in arbitrary pieces; bytes after the last newline wait in m_buffer for the
    // rest of their line.
    m_buffer += m_process->readAllStandardOutput();
    qsizetype nl;
    while ((nl = m_buffer.indexOf('\n')) >= 0) {
        const QByteArray line = m_buffer.left(nl);
        m_buffer.remove(0, nl + 1);
        // Through the one entry point: an answer nested past its cap is malformed.
        const std::optional<Json> parsed = json::parse(line);
        if (!parsed)
            continue;
        const Json &answer = *parsed;
        if (!answer.is_object() || !answer.contains("id") || !answer["id"].is_number_integer())
            continue; // the ready line and anything unexpected
        // take removes the id, so a repeated id, or one failed earlier by helperGone, finds no key
        // and is skipped.
        const QString key = m_inFlight.take(answer["id"].get<qint64>());
        if (key.isEmpty())
            continue;
        TexFormula formula;
        if (answer.contains("svg") && answer["svg"].is_string()) {
            formula.svg = QByteArray::fromStdString(answer["svg"].get<std::string>());
            formula.viewBox = readViewBox(formula.svg);
        }
        if (formula.viewBox.isValid()) {
            formula.state = TexFormula::State::Ready;
        } else {
            formula.state = TexFormula::State::Failed;
            formula.svg.clear();
            formula.error = answer.contains("error") && answer["error"].is_string()
                                ? QString::fromStdString(answer["error"].get<std::string>())
                                : QStringLiteral("no picture");
        }
        finish(key, std::move(formula));
    }
    // Any batch with requests still outstanding restarts the full timeout, even a batch holding
    // only the ready line.
    if (m_inFlight.isEmpty())
        m_answerTimer.stop();
    else
        m_answerTimer.start(m_config.answerTimeoutMs);
}

void TexRenderer::helperGone(const QString &reason)
{
    if (m_process) {
        QProcess *process = m_process;
        // Cleared first so the finished and errorOccurred handlers, which compare against
        // m_process, ignore this process from now on.
        m_process = nullptr;
        process->disconnect(this);
        if (process->state() == QProcess::NotRunning) {
            process->deleteLater();
        } else {
            // Gone once it has really ended.
            connect(process, &QProcess::finished, process, &QObject::deleteLater);
            process->kill();
        }
    }
    m_answerTimer.stop();
    // The count is never lowered. After the third loss m_disabled stays set, because m_noNode is
    // not set here.
    if (++m_failures >= kMaxHelperFailures)
        m_disabled = true;
    logger::warning(QStringLiteral("[Tex] 公式渲染进程结束: ") + reason);
    // Snapshot then clear, since finish emits formulaChanged and a listener may send new requests
    // into m_inFlight.
    const auto waiting = m_inFlight.values();
    m_inFlight.clear();
    for (const QString &key : waiting)
        finish(key, TexFormula{TexFormula::State::Failed, {}, {}, reason});
}

void TexRenderer::finish(const QString &key, TexFormula formula)
{
    auto it = m_formulas.find(key);
    if (it == m_formulas.end())
        return; // trimmed meanwhile
    *it = std::move(formula);
    Q_EMIT formulaChanged(key);
}

// looked starts at the deque's size, so each key is examined at most once per call. Example: with
// maxFormulas 4000, 4001 entries and the oldest pending, that key rotates to the back and the next
// finished one is erased.
void TexRenderer::trim()
{
    // Formulas still on their way are passed over, once each.
    for (size_t looked = m_order.size(); int(m_formulas.size()) > m_config.maxFormulas && looked > 0; --looked) {
        const QString oldest = m_order.front();
        m_order.pop_front();
        const auto it = m_formulas.constFind(oldest);
        if (it != m_formulas.constEnd() && it->state != TexFormula::State::Pending)
            m_formulas.erase(it);
        else if (it != m_formulas.constEnd())
            m_order.push_back(oldest); // still on its way
    }
}

ORVANTA_PROVIDER(ServiceProvider<TexRenderer>, texRendererProvider, std::make_unique<TexRenderer>())
