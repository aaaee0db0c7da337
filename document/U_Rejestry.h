#pragma once
// Program-wide settings, kept between runs in the user's settings store, and
// the registration of the document file type with the desktop.
//
// The variables hold their defaults from program start; ReadSettings replaces
// each with its stored value where one is usable, WriteSettings stores them
// all. Both raise SettingsError when the store cannot be read or written;
// RegisterFileType raises DesktopIntegrationError.

#include <QString>

// Key names in the settings store.
inline const QString ProgramKey = QStringLiteral("SOFTWARE\\Brenholt\\Talvik");
inline const QString VersionKey = QStringLiteral("1.0");
inline const QString OptionsKey = QStringLiteral("Options");
inline const QString SignalKey = QStringLiteral("Signal");
inline const QString RecentFilesKey = QStringLiteral("RecentFilesMRU");

// Options
extern QString TempDir; // no trailing separator
extern qint32 LPTNumber;
extern qint32 MarkUnsensitivityTime; // ms
extern qint32 DocWindowState;        // 0 normal, 1 minimised, 2 maximised
extern qint32 DocumentSize;          // percent
// Signal
extern qint32 InSampleRate;  // Hz
extern qint32 OutSampleRate; // Hz
extern qint32 InQuant;       // bits
extern qint32 OutQuant;      // bits
extern qint32 RecordBuffSize;
extern qint32 PlayBuffSize;
extern qint32 ReadBuffSize;
extern qint32 RMSBuffNumber;
extern qint32 WaveINDevID;
extern qint32 WaveOUTDevID;

void ReadSettings();
void WriteSettings();
void RegisterFileType();
