#pragma once
// The program-wide settings (base/ProgramSettings.h) kept between runs in the
// user's settings store, and the registration of the document file type with
// the desktop.
//
// ReadSettings replaces each variable with its stored value where one is
// usable, WriteSettings stores them all. Both raise SettingsError when the
// store cannot be read or written; RegisterFileType raises
// DesktopIntegrationError.

#include "base/ProgramSettings.h"

#include <QString>

// Key names in the settings store.
inline const QString ProgramKey = QStringLiteral("SOFTWARE\\Brenholt\\Talvik");
inline const QString VersionKey = QStringLiteral("1.0");
inline const QString OptionsKey = QStringLiteral("Options");
inline const QString SignalKey = QStringLiteral("Signal");
inline const QString RecentFilesKey = QStringLiteral("RecentFilesMRU");

void ReadSettings();
void WriteSettings();
void RegisterFileType();
