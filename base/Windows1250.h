#pragma once
// The 8-bit code page of the program's stored texts (document file).

#include <QByteArray>
#include <QString>

// One byte per UTF-16 unit, so a text of N units always gives N bytes;
// characters the code page lacks become '?'.
QByteArray EncodeWindows1250(const QString &text);

// Every byte decodes. The five bytes the code page leaves unassigned decode
// to the control characters of the same number, so any field read from a
// file is written back byte for byte.
QString DecodeWindows1250(const QByteArray &bytes);
