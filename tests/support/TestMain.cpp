/*
 * Collects test classes registered by VORN_TEST during static initialisation and runs them from
 * one main. main selects the offscreen platform unless one is already chosen, normally points home
 * and XDG folders into a scratch folder, and only then builds the application object so Qt reads
 * the new environment. A -class option limits the run to one registered class; each chosen class
 * gets a fresh object and its own qExec with the remaining arguments.
 */
#include "tests/support/TestMain.h"

#ifdef VORN_TEST_GUI
#include <QApplication>
#else
#include <QCoreApplication>
#endif
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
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
    // A function-local static is built on first use, so registerTest calls made while other files'
    // statics initialise find it ready.
    static std::vector<Entry> entries;
    return entries;
}

// Each test process gets a home and XDG folders of its own, so classes
// running side by side never share settings, desktop files or the
// simulated port.
void isolateUserFolders(QTemporaryDir &scratch)
{
    if (qEnvironmentVariableIsSet("VORN_TEST_KEEP_HOME") || !scratch.isValid())
        return;
    const struct {
        const char *variable;
        const char *folder;
    } folders[] = {
        {"HOME", "home"}, {"XDG_CONFIG_HOME", "config"}, {"XDG_DATA_HOME", "data"},
        {"XDG_CACHE_HOME", "cache"}, {"XDG_RUNTIME_DIR", "run"},
    };
    for (const auto &f : folders) {
        const QString path = scratch.filePath(QString::fromLatin1(f.folder));
        QDir().mkpath(path);
        // Owner-only access; Qt warns about an XDG_RUNTIME_DIR with wider permissions.
        QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        qputenv(f.variable, QFile::encodeName(path));
    }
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
    // scratch must outlive the application, since the environment points into it.
    QTemporaryDir scratch;
    vorntest::isolateUserFolders(scratch);
#ifdef VORN_TEST_GUI
    QApplication app(argc, argv);
#else
    QCoreApplication app(argc, argv);
#endif
    QStringList args = app.arguments();
    QString only;
    int at = args.indexOf(QStringLiteral("-class"));
    // Index 0 is the program; both the option and its value are removed so QTest does not see
    // them.
    if (at > 0 && at + 1 < args.size()) {
        only = args.at(at + 1);
        args.remove(at, 2);
    }
    int failures = 0;
    int ran = 0;
    for (const auto &entry : vorntest::registry()) {
        if (!only.isEmpty() && only != QLatin1String(entry.name))
            continue;
        std::unique_ptr<QObject> test(entry.factory());
        failures += QTest::qExec(test.get(), args);
        ++ran;
    }
    // A run that matches no class fails instead of passing silently.
    if (ran == 0) {
        fprintf(stderr, "no test class named %s\n", qPrintable(only));
        return 1;
    }
    return failures == 0 ? 0 : 1;
}
