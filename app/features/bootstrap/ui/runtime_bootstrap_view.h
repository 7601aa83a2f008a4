#pragma once
// The first screen while the managed runtimes are being prepared. It keeps no
// state of its own: everything shown follows from the progress record and
// whether a retry action is offered.
#include "services/runtime_bootstrap/runtime_bootstrap_types.h"
#include "ui/look/app_logo.h"

#include <QWidget>
#include <functional>

class QLabel;
namespace ui {
class Button;
class LinearProgress;
} // namespace ui

class RuntimeBootstrapView : public QWidget {
    Q_OBJECT
public:
    static constexpr const char *kDefaultLogoPath = ui::kAppLogoPath;

    explicit RuntimeBootstrapView(QWidget *parent = nullptr,
                                  const QString &logoPath = QString::fromLatin1(kDefaultLogoPath));

    // Shows `progress`; the "重试" button appears in the error state when onRetry is given.
    void setInputs(const RuntimeBootstrapProgress &progress, std::function<void()> onRetry);

    // Mean of the two fractions, clamped to 0..1; a value that is not a number counts as 0.
    static double barValue(const RuntimeBootstrapProgress &progress);

private:
    QLabel *m_message = nullptr;
    ui::LinearProgress *m_bar = nullptr;
    QLabel *m_caption = nullptr;
    ui::Button *m_retry = nullptr;
    std::function<void()> m_onRetry;
};
