#pragma once
// The program-wide settings variables. They hold their defaults from program
// start; the windows read and assign them directly. Keeping them between
// runs (document/U_Rejestry.h) is not this unit's business, so the windows
// that only use them need not reach the settings store.

#include <QString>

// Options
extern QString TempDir; // no trailing separator; ProgramCacheFolder() by default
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
