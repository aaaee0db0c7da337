#pragma once
// What the fuzz targets share: a Qt application that takes none of
// libFuzzer's arguments, a scratch folder in memory (each run writes and
// syncs files: on a disk that would set the pace), and a check that stops
// the run on a broken promise.

#include <QCoreApplication>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>

namespace fuzz {

inline const char *g_name = "fuzz";
inline QTemporaryDir *g_scratch = nullptr;

inline void start(const char *name)
{
    g_name = name;
    static int argc = 1;
    static char *argv[] = {const_cast<char *>(name), nullptr};
    new QCoreApplication(argc, argv);
    if (QFileInfo(QStringLiteral("/dev/shm")).isWritable())
        g_scratch = new QTemporaryDir(QStringLiteral("/dev/shm/%1-XXXXXX").arg(QLatin1String(name)));
    if (!g_scratch || !g_scratch->isValid()) {
        delete g_scratch;
        g_scratch = new QTemporaryDir;
    }
}

inline QString scratchFile(const QString &name)
{
    return g_scratch->filePath(name);
}

inline void check(bool ok, const char *what)
{
    if (!ok) {
        std::fprintf(stderr, "%s: %s\n", g_name, what);
        std::abort();
    }
}

} // namespace fuzz
