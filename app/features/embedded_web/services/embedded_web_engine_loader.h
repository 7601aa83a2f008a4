#pragma once
// The embedded web pages live in a library of their own, libAppWebEngine.so
// beside libApp.so, opened the first time a page is built: until then neither
// the web engine nor an OpenGL driver is loaded (the shared GL context the web
// engine needs is made just before it loads).
#include <QString>

class QWidget;

namespace embedded_web {

// The five legal web pages of the frame, in the library's numbering.
enum class LegalWebPage : int {
    consultation = 0,
    similarCaseSearch = 1,
    legalSearch = 2,
    contractReview = 3,
    intelligentDocument = 4,
};

// The page's screen, built by the web library (loaded now if it is not yet);
// nullptr, with the failure logged, when the library cannot be opened.
QWidget *createLegalWebPage(LegalWebPage page, QWidget *parent);

// Whether the web library has been opened in this process.
bool isWebEngineLoaded();

} // namespace embedded_web
