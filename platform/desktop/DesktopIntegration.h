#pragma once
// Registers a document type with freedesktop desktops: a shared-mime-info
// package (glob, signature as magic, description, icon), the icon itself, and
// a desktop entry that opens such documents with a given program. Everything
// is written under the user's data folder ($XDG_DATA_HOME), replacing what an
// earlier run wrote, then the desktop's caches are refreshed with
// update-mime-database and update-desktop-database where those are installed.

#include <QByteArray>
#include <QString>

#include "base/Error.h"

class DesktopIntegrationError : public EVornError {
public:
    using EVornError::EVornError;
};

struct FileTypeRegistration {
    QString mimeType;        // "application/x-..."
    QString description;     // what file managers call the type
    QString globPattern;     // "*.ext"; desktops match it without regard to case
    QByteArray signature;    // bytes every document starts with
    QByteArray iconSvg;      // scalable document icon
    QString applicationId;   // base name of the package and the desktop entry
    QString applicationName; // the desktop entry's Name
    QString programPath;     // program the desktop runs with the document path
};

// Where the files go: mime/packages/<id>.xml, applications/<id>.desktop and
// icons/hicolor/scalable/mimetypes/<mime type with "-" for "/">.svg.
QString defaultDataHome();

// Raises DesktopIntegrationError when a file cannot be written. Missing or
// failing cache tools are no error.
void registerFileType(const FileTypeRegistration &registration,
                      const QString &dataHome = defaultDataHome());

// One argument of a desktop entry's Exec key, quoted by the desktop-entry
// rules and escaped as a string value, ready to be written to the file.
QString desktopExecArgument(const QString &argument);
