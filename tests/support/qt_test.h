#pragma once
// The test library's own headers instead of its module header <QtTest>, which
// pulls every header of Qt Core into each test file (a fifth of a test's
// compile time).
#include <QSignalSpy>
#include <QTest>
#include <QtCore/qfloat16.h> // named by QCOMPARE's overloads
