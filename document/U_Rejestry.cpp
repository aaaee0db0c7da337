/*
 * Keeps the program-wide variables in the user's settings store and registers the document type
 * with the desktop. Two tables pair each stored integer name with its variable, so reading and
 * writing walk the same list and a new entry is handled both ways. ReadSettings keeps a stored
 * value only where it has the expected kind and writes the current value back otherwise, so
 * missing entries get filled in. WriteSettings stores every value without checking. Each function
 * commits once, after the temporary folder and both tables are done.
 */
#include "document/U_Rejestry.h"

#include "base/PrivateFiles.h"
#include "platform/desktop/DesktopIntegration.h"
#include "platform/settings/SettingsStore.h"
#include "document/U_VrkPlik.h"

#include <QCoreApplication>

namespace {

// One stored name bound to the variable it is loaded into and saved from.
struct IntegerSetting {
    const char *name;
    qint32 *variable;
};

const IntegerSetting kOptionIntegers[] = {
    {"LPTNumber", &LPTNumber},
    {"MarkUnsensitivityTime", &MarkUnsensitivityTime},
    {"DocWindowState", &DocWindowState},
    {"DocumentSize", &DocumentSize},
};

const IntegerSetting kSignalIntegers[] = {
    {"InSampleRate", &InSampleRate},
    {"OutSampleRate", &OutSampleRate},
    {"InQuant", &InQuant},
    {"OutQuant", &OutQuant},
    {"RecordBuffSize", &RecordBuffSize},
    {"PlayBuffSize", &PlayBuffSize},
    {"ReadBuffSize", &ReadBuffSize},
    {"RMSBuffNumber", &RMSBuffNumber},
    {"WaveINDevID", &WaveINDevID},
    {"WaveOUTDevID", &WaveOUTDevID},
};

const QString kTempDir = QStringLiteral("TempDir");

// Keys are opened one level at a time, each created when missing.
SettingsKey openSettingsKey(SettingsStore &store, const QString &subkey)
{
    // Every key lies under ProgramKey and then VersionKey, so all the options sit under one
    // program and version path.
    return store.root().openKey(ProgramKey).openKey(VersionKey).openKey(subkey);
}

// A stored integer is taken as it is; a missing one, or one of another kind,
// gives way to the variable's value, which is stored in its place.
template <size_t N>
void readIntegers(SettingsKey key, const IntegerSetting (&settings)[N])
{
    for (const IntegerSetting &s : settings) {
        const QString name = QLatin1String(s.name);
        // Only a stored Integer is taken. For example, a string stored under "LPTNumber" is
        // overwritten with LPTNumber's current value.
        if (key.valueKind(name) == SettingKind::Integer)
            *s.variable = key.readInteger(name);
        else
            key.writeInteger(name, *s.variable);
    }
}

template <size_t N>
void writeIntegers(SettingsKey key, const IntegerSetting (&settings)[N])
{
    for (const IntegerSetting &s : settings)
        key.writeInteger(QLatin1String(s.name), *s.variable);
}

QByteArray documentIcon()
{
    // A page with a polar chart on it.
    return QByteArrayLiteral(R"(<?xml version="1.0" encoding="UTF-8"?>
<svg xmlns="http://www.w3.org/2000/svg" width="64" height="64" viewBox="0 0 64 64">
  <path d="M12 4h30l12 12v44H12z" fill="#ffffff" stroke="#4a4a4a" stroke-width="2"/>
  <path d="M42 4v12h12" fill="#e6e6e6" stroke="#4a4a4a" stroke-width="2"/>
  <g fill="none" stroke="#9a9a9a" stroke-width="1">
    <circle cx="33" cy="38" r="16"/>
    <circle cx="33" cy="38" r="10.5"/>
    <circle cx="33" cy="38" r="5"/>
    <path d="M33 22v32M17 38h32M21.7 26.7l22.6 22.6M44.3 26.7L21.7 49.3"/>
  </g>
  <path d="M33 23c6 0 11 4 12 10s-2 12-7 14-8 2-10 0-7-6-8-12 5-12 13-12z"
        fill="none" stroke="#d01010" stroke-width="2.2"/>
</svg>
)");
}

} // namespace

void ReadSettings()
{
    SettingsStore store;
    SettingsKey options = openSettingsKey(store, OptionsKey);
    const auto kind = options.valueKind(kTempDir);
    // Either string kind is accepted; a value of any other kind reads as empty.
    const QString stored = kind == SettingKind::String || kind == SettingKind::ExpandString
                               ? options.readString(kTempDir)
                               : QString();
    // An empty stored folder counts as missing, so the current TempDir is stored in its place.
    if (!stored.isEmpty())
        TempDir = stored;
    else
        options.writeString(kTempDir, TempDir);
    // The program's own folder is there from the start, for the dialogs that
    // open in it; a failure shows when the recording is made.
    if (TempDir == ProgramCacheFolder())
        makePrivateFolder(TempDir, nullptr);
    readIntegers(options, kOptionIntegers);
    readIntegers(openSettingsKey(store, SignalKey), kSignalIntegers);
    store.commit();
}

void WriteSettings()
{
    SettingsStore store;
    SettingsKey options = openSettingsKey(store, OptionsKey);
    options.writeString(kTempDir, TempDir);
    writeIntegers(options, kOptionIntegers);
    writeIntegers(openSettingsKey(store, SignalKey), kSignalIntegers);
    store.commit();
}

void RegisterFileType()
{
    // The signature is VrkSignature, the same bytes Save writes first and IsValidDocFile checks.
    FileTypeRegistration r;
    r.mimeType = QStringLiteral("application/x-vorn-document");
    r.description = QStringLiteral("Ch-ka kierunkowości");
    r.globPattern = QStringLiteral("*.Vrk");
    r.signature = VrkSignature;
    r.iconSvg = documentIcon();
    r.applicationId = QStringLiteral("vorn");
    r.applicationName = QStringLiteral("Vorn");
    // Points the registration at the running executable, so documents open with this build of the
    // program.
    r.programPath = QCoreApplication::applicationFilePath();
    registerFileType(r);
}
