/*
 * Installs a document type for freedesktop desktops by writing three files under a data folder and
 * then refreshing the desktop caches. registerFileType builds a shared-mime-info package from the
 * registration (mimePackage), writes the SVG icon bytes as given, and builds a hidden desktop
 * entry (desktopEntry). Each file goes through write, which throws DesktopIntegrationError at the
 * first failure, so the files after it are not written. The icon name comes only from iconName, so
 * the package, the icon file and the entry agree on it. The cache tools run last.
 */
#include "platform/desktop/DesktopIntegration.h"

#include "base/AtomicWrite.h"
#include "base/FileNames.h"

#include <QDir>
#include <QProcess>
#include <QStandardPaths>
#include <QXmlStreamWriter>

namespace {

// Icon names cannot contain "/", so the slash becomes a dash: "application/x-foo" gives
// "application-x-foo". That name is used for both the icon element and the .svg file.
QString iconName(const FileTypeRegistration &r)
{
    QString name = r.mimeType;
    return name.replace(QLatin1Char('/'), QLatin1Char('-'));
}

// Magic values of type "string" take C-style escapes.
QString magicString(const QByteArray &bytes)
{
    QString out;
    for (char ch : bytes) {
        // The cast keeps bytes above 0x7F positive, so 0x9F prints as \x9f rather than as a
        // negative number. For example, the bytes 'A', 0x00, 0x9F become "A\x00\x9f".
        const auto b = static_cast<unsigned char>(ch);
        // A backslash is doubled before anything else, so a literal backslash in the signature is
        // not read as the start of an escape.
        if (b == '\\')
            out += QLatin1String("\\\\");
        else if (b >= 0x20 && b < 0x7f)
            out += QLatin1Char(ch);
        else
            out += QStringLiteral("\\x%1").arg(b, 2, 16, QLatin1Char('0'));
    }
    return out;
}

QByteArray mimePackage(const FileTypeRegistration &r)
{
    QByteArray xml;
    QXmlStreamWriter w(&xml);
    w.setAutoFormatting(true);
    // QXmlStreamWriter escapes attribute values and text itself, so the description, glob and type
    // need no escaping here.
    w.writeStartDocument();
    w.writeStartElement(QStringLiteral("mime-info"));
    w.writeDefaultNamespace(QStringLiteral("http://www.freedesktop.org/standards/shared-mime-info"));
    w.writeStartElement(QStringLiteral("mime-type"));
    w.writeAttribute(QStringLiteral("type"), r.mimeType);
    w.writeTextElement(QStringLiteral("comment"), r.description);
    w.writeEmptyElement(QStringLiteral("icon"));
    w.writeAttribute(QStringLiteral("name"), iconName(r));
    w.writeEmptyElement(QStringLiteral("glob"));
    w.writeAttribute(QStringLiteral("pattern"), r.globPattern);
    // The signature is matched as a string at offset 0, so documents are recognised by their first
    // bytes as well as by the glob.
    w.writeStartElement(QStringLiteral("magic"));
    w.writeEmptyElement(QStringLiteral("match"));
    w.writeAttribute(QStringLiteral("type"), QStringLiteral("string"));
    w.writeAttribute(QStringLiteral("offset"), QStringLiteral("0"));
    w.writeAttribute(QStringLiteral("value"), magicString(r.signature));
    w.writeEndElement(); // magic
    w.writeEndElement(); // mime-type
    w.writeEndElement(); // mime-info
    w.writeEndDocument();
    return xml;
}

// Escapes of a desktop entry string value.
QString desktopString(const QString &text)
{
    QString out;
    // Only backslash and three control characters are escaped, because a value must stay on one
    // line and a raw newline would end the key.
    for (QChar c : text) {
        switch (c.unicode()) {
        case '\\': out += QLatin1String("\\\\"); break;
        case '\n': out += QLatin1String("\\n"); break;
        case '\r': out += QLatin1String("\\r"); break;
        case '\t': out += QLatin1String("\\t"); break;
        default: out += c;
        }
    }
    return out;
}

// %f is the desktop's field code for one file path. The program path goes through
// desktopExecArgument so that spaces, quotes and percent signs in it survive. The MimeType list
// ends with ';', as desktop-entry lists require.
QByteArray desktopEntry(const FileTypeRegistration &r)
{
    // NoDisplay: the entry only opens documents, as the file-type
    // registration asks; it adds nothing to the application menus.
    const QString text = QStringLiteral("[Desktop Entry]\n"
                                        "Type=Application\n"
                                        "Name=%1\n"
                                        "Exec=%2 %f\n"
                                        "Icon=%3\n"
                                        "MimeType=%4;\n"
                                        "NoDisplay=true\n"
                                        "Terminal=false\n")
                             .arg(desktopString(r.applicationName),
                                  desktopExecArgument(r.programPath), iconName(r), r.mimeType);
    return text.toUtf8();
}

void write(const QString &path, const QByteArray &data)
{
    // The error names the path in native form together with the reason that writeFileAtomically
    // filled in.
    QString reason;
    if (!writeFileAtomically(path, data, &reason))
        throw DesktopIntegrationError(
            QStringLiteral("Nie można zarejestrować typu pliku: błąd zapisu %1: %2")
                .arg(QDir::toNativeSeparators(path), reason));
}

// The caches only speed desktops up; without the tools they read the files.
void runIfInstalled(const QString &tool, const QString &folder)
{
    // The tool is looked up on PATH, and the call returns quietly when it is absent.
    const QString program = QStandardPaths::findExecutable(tool);
    if (program.isEmpty())
        return;
    QProcess process;
    process.setProgram(program);
    process.setArguments({folder});
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    process.start();
    if (!process.waitForStarted())
        return;
    // Waits at most 10 s. A hung tool is killed and then waited for, so it has ended before the
    // QProcess object is destroyed.
    if (!process.waitForFinished(10000)) {
        process.kill();
        process.waitForFinished();
    }
}

} // namespace

QString defaultDataHome()
{
    return UserFolder("XDG_DATA_HOME", ".local/share");
}

QString desktopExecArgument(const QString &argument)
{
    QString quoted = QStringLiteral("\"");
    for (QChar c : argument) {
        if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$')
            || c == QLatin1Char('\\'))
            quoted += QLatin1Char('\\');
        if (c == QLatin1Char('%'))
            quoted += QLatin1Char('%');
        quoted += c;
    }
    quoted += QLatin1Char('"');
    return desktopString(quoted);
}

void registerFileType(const FileTypeRegistration &r, const QString &dataHome)
{
    // The package, icon and entry are written first, then the MIME cache is refreshed before the
    // desktop-entry cache. A thrown write error skips both refreshes.
    const QString mimeFolder = dataHome + QStringLiteral("/mime");
    const QString applicationsFolder = dataHome + QStringLiteral("/applications");
    write(mimeFolder + QStringLiteral("/packages/") + r.applicationId + QStringLiteral(".xml"),
          mimePackage(r));
    write(dataHome + QStringLiteral("/icons/hicolor/scalable/mimetypes/") + iconName(r)
              + QStringLiteral(".svg"),
          r.iconSvg);
    write(applicationsFolder + QLatin1Char('/') + r.applicationId + QStringLiteral(".desktop"),
          desktopEntry(r));
    runIfInstalled(QStringLiteral("update-mime-database"), mimeFolder);
    runIfInstalled(QStringLiteral("update-desktop-database"), applicationsFolder);
}
