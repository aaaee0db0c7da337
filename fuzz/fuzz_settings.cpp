// Arbitrary bytes as the settings file: reading must succeed (what it does
// not understand it skips) or raise SettingsError, never crash. The store
// then writes a value holding the same bytes; the file it commits must read
// back without a problem and give that value back unchanged.
#include "fuzz/FuzzTarget.h"
#include "platform/settings/SettingsStore.h"

#include <QFile>

#include <cstdint>
#include <memory>

using fuzz::check;

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzz::start("fuzz_settings");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString path = fuzz::scratchFile(QStringLiteral("Talvik.conf"));
    QFile::remove(path + QStringLiteral(".bak"));
    {
        QFile f(path);
        check(f.open(QIODevice::WriteOnly | QIODevice::Truncate), "cannot write the input file");
        check(f.write(reinterpret_cast<const char *>(data), qint64(size)) == qint64(size), "short input file");
    }
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    const QString text = QString::fromUtf8(bytes);
    {
        std::unique_ptr<SettingsStore> store;
        try {
            store = std::make_unique<SettingsStore>(path);
        } catch (const SettingsError &) {
            return 0;
        }
        SettingsKey root = store->root();
        for (const QString &name : root.valueNames())
            check(root.value(name).has_value(), "a listed value cannot be read");
        SettingsKey key = root.openKey(QStringLiteral("SOFTWARE\\Fuzz"));
        key.writeString(QStringLiteral("Text"), text);
        key.writeBinary(QStringLiteral("Bytes"), bytes);
        store->commit();
    }
    SettingsStore again(path);
    check(again.problems().isEmpty(), "the committed file is not understood");
    const std::optional<SettingsKey> key = again.root().findKey(QStringLiteral("SOFTWARE\\Fuzz"));
    check(key.has_value(), "the written key is missing");
    // The value itself: readString stops at a NUL, as registry text does.
    const std::optional<SettingValue> t = key->value(QStringLiteral("Text"));
    check(t && t->kind == SettingKind::String && t->text == text, "a text came back changed");
    const std::optional<SettingValue> b = key->value(QStringLiteral("Bytes"));
    check(b && b->kind == SettingKind::Binary && b->bytes == bytes, "bytes came back changed");
    return 0;
}
