#pragma once
// File names as the system keeps them: bytes, which need not be UTF-8.
//
// Qt reads a name that is not valid UTF-8 with U+FFFD in place of the bad
// bytes and can never find the file again. Here every byte that is no part
// of a valid UTF-8 sequence is kept as the lone surrogate U+DC80 + byte
// (no valid name decodes to one), so the name goes back to the same bytes.
// A name that is valid UTF-8 decodes exactly as QFile::decodeName does.

#include <QByteArray>
#include <QString>

QString DecodeFileName(const QByteArray &Name);
QByteArray EncodeFileName(const QString &Name);
