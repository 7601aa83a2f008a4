#pragma once
// The five legal web pages of the main frame, each at its address on the
// configured web host (read when the page is built).
#include "core/config/env_config.h"
#include "features/embedded_web/engine/embedded_web_screen.h"

template <QString (*address)()>
class LegalWebPageScreen : public EmbeddedWebScreen {
public:
    explicit LegalWebPageScreen(QWidget *parent = nullptr)
        : EmbeddedWebScreen(address(), {}, EmbeddedWebPopupPolicy::sameWindow, parent)
    {}
};

using LegalConsultationScreen = LegalWebPageScreen<&EnvConfig::legalConsultationUrl>;
using SimilarCaseSearchScreen = LegalWebPageScreen<&EnvConfig::similarCaseSearchUrl>;
using LegalSearchScreen = LegalWebPageScreen<&EnvConfig::legalSearchUrl>;
using ContractReviewScreen = LegalWebPageScreen<&EnvConfig::contractReviewUrl>;
using IntelligentDocumentScreen = LegalWebPageScreen<&EnvConfig::intelligentDocumentUrl>;
