#pragma once
// Lets several QTest classes share one test program per folder; CTest runs
// each class in a process of its own (prog -class Name).
#include <QObject>
#include <functional>
#include <vector>

namespace vorntest {

using Factory = std::function<QObject *()>;
int registerTest(const char *name, Factory factory);

// Folder where tests leave files for a person to look at.
QString outputDir();

} // namespace vorntest

#define VORN_TEST(Class) \
    static const int vornTestRegistered_##Class = \
        vorntest::registerTest(#Class, [] { return static_cast<QObject *>(new Class); });

// The same, with a CTest label read by tests/CMakeLists.txt.
#define VORN_TEST_LABELLED(Class, label) VORN_TEST(Class)
