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

// The user's folders from the environment, as bytes too: Qt's own
// (QDir::homePath, QStandardPaths) put U+FFFD for a byte that is no UTF-8
// and lead to a made-up folder beside the real one.
// $HOME, or the password database's home when it is unset or not absolute.
QString HomeFolder();
// $variable when it holds an absolute path (XDG_CONFIG_HOME and the like),
// else the home folder followed by "/" and belowHome; empty when belowHome
// is null.
QString UserFolder(const char *variable, const char *belowHome);
