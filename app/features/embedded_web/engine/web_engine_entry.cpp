// The web library's one entry, resolved by App when it first builds a page
// (features/embedded_web/embedded_web_engine_loader.h has the numbering).
#include "features/embedded_web/engine/legal_web_page_screen.h"

extern "C" Q_DECL_EXPORT QWidget *orvanta_web_create_page(int page, QWidget *parent)
{
    switch (page) {
    case 0:
        return new LegalConsultationScreen(parent);
    case 1:
        return new SimilarCaseSearchScreen(parent);
    case 2:
        return new LegalSearchScreen(parent);
    case 3:
        return new ContractReviewScreen(parent);
    case 4:
        return new IntelligentDocumentScreen(parent);
    default:
        return nullptr;
    }
}
