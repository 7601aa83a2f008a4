#pragma once
// Turns TeX formulas into SVG in a long-lived Node process (MathJax with its
// SVG output), off the UI thread, and keeps the answers by source text. A
// formula the helper cannot render, or any formula while no helper can run,
// ends Failed: the view then shows its TeX source.
#include "core/state/provider.h"
#include "core/tex/tex_formula_source.h"
#include "services/tex/formula_image_cache.h"

#include <QHash>
#include <QPointer>
#include <QProcess>
#include <QString>
#include <QTimer>
#include <deque>

struct TexRendererConfig {
    QString nodeExecutable; // empty: "node" on the PATH, else the managed runtime's
    QString helperDir;      // empty: EnvConfig::texHelperDir()
    int answerTimeoutMs = 15000;
    int maxFormulas = 4000;
};

class TexRenderer : public TexFormulaSource {
    Q_OBJECT
public:
    using Config = TexRendererConfig;

    TexRenderer();
    explicit TexRenderer(Config config, QObject *parent = nullptr);
    ~TexRenderer() override;

    // The formula's current state; an unknown formula starts rendering now.
    const TexFormula &request(const QString &tex, bool display) override;
    // Known formulas only; null for an unknown key.
    const TexFormula *find(const QString &key) const override;

    // The formula drawn in `color` at `emPx` pixels to the em for a device
    // pixel ratio; null until it has been drawn off the UI thread
    // (imageReady follows).
    QImage image(const QString &key, const QColor &color, qreal emPx, qreal dpr) override;

    // Formulas asked for and not yet answered, and images not yet drawn.
    int pendingCount() const;

    // The managed runtime's Node, once it is known: used, from the next start
    // on, when neither the configuration nor the PATH names a Node.
    void setManagedNode(const QString &path);

private:
    void ensureProcess();
    void send(const QString &key);
    void readAnswers();
    void helperGone(const QString &reason);
    void finish(const QString &key, TexFormula formula);
    void trim();

    Config m_config;
    QHash<QString, TexFormula> m_formulas;
    std::deque<QString> m_order; // oldest first, for trimming
    QPointer<QProcess> m_process;
    QByteArray m_buffer;
    QHash<qint64, QString> m_inFlight; // request id -> key
    qint64 m_nextId = 1;
    int m_failures = 0;
    bool m_disabled = false;
    bool m_noNode = false; // disabled for want of a Node, until the managed one is known
    QString m_managedNode;
    QTimer m_answerTimer;
    FormulaImageCache m_images;
};

// The application's formula renderer (one helper process for the whole app).
ServiceProvider<TexRenderer> &texRendererProvider();
