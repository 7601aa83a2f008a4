#pragma once
// Test entry: every test process gets a fresh home folder (settings, base
// directory, logs) before anything reads it, then runs its QtTest class.
#include "ui/look/appearance.h"

#include "support/qt_test.h"
#include <QApplication>
#include <QTemporaryDir>

namespace testsupport {
// Creates the temporary home and points HOME / XDG_* at it. Called before QApplication.
void prepareProcessHome();
QString processHome();
} // namespace testsupport

#define ORVANTA_TEST_MAIN(TestClass)                                                                                   \
    int main(int argc, char *argv[])                                                                                   \
    {                                                                                                                  \
        testsupport::prepareProcessHome();                                                                             \
        QApplication app(argc, argv);                                                                                  \
        app.setAttribute(Qt::AA_Use96Dpi, true);                                                                       \
        ui::installAppearance();                                                                                       \
        TestClass tc;                                                                                                  \
        QTEST_SET_MAIN_SOURCE_PATH                                                                                     \
        return QTest::qExec(&tc, argc, argv);                                                                          \
    }
