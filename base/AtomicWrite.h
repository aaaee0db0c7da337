#pragma once
// Whole-file writes that leave either the old or the new file, never a torn one.

#include <QByteArray>
#include <QString>

// Creates the missing folders of the path, then replaces the file with data.
// On failure returns false with the reason in *error (when given).
bool writeFileAtomically(const QString &path, const QByteArray &data, QString *error = nullptr);
