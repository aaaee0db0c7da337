#pragma once
// Lets several QTest classes share one test program per folder.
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
