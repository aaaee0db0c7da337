#include "TestMain.h"

#include <QApplication>
#include <QDir>
#include <QTest>
#include <cstring>
#include <memory>

namespace vorntest {

namespace {
struct Entry {
    const char *name;
    Factory factory;
};
std::vector<Entry> &registry()
{
    static std::vector<Entry> entries;
    return entries;
}
} // namespace

int registerTest(const char *name, Factory factory)
{
    registry().push_back({name, std::move(factory)});
    return 0;
}

QString outputDir()
{
    QDir().mkpath(QStringLiteral(VORN_TEST_OUTPUT_DIR));
    return QStringLiteral(VORN_TEST_OUTPUT_DIR);
}

} // namespace vorntest

// Usage: prog [-class Name] [QTest options...]
int main(int argc, char **argv)
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QStringList args = app.arguments();
    QString only;
    int at = args.indexOf(QStringLiteral("-class"));
    if (at > 0 && at + 1 < args.size()) {
        only = args.at(at + 1);
        args.remove(at, 2);
    }
    int failures = 0;
    for (const auto &entry : vorntest::registry()) {
        if (!only.isEmpty() && only != QLatin1String(entry.name))
            continue;
        std::unique_ptr<QObject> test(entry.factory());
        failures += QTest::qExec(test.get(), args);
    }
    return failures == 0 ? 0 : 1;
}
