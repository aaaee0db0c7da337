/*
 * Converts file names between the system's raw bytes and QString so that bytes which are not UTF-8
 * survive the round trip, and finds the user's home and environment-named folders through that
 * conversion. DecodeFileName walks the bytes with validSequence, copying each valid sequence as
 * its code point and turning each other byte into an escape character; EncodeFileName turns those
 * escapes back into the same bytes. HomeFolder and UserFolder decode the environment through
 * absoluteFolder, so a path that is not UTF-8 still names the real folder.
 */
#include "base/FileNames.h"

#include <QDir>

#include <pwd.h>
#include <unistd.h>

namespace {

// Only bytes 0x80 to 0xFF are ever escaped, because every byte below 0x80 is a valid one-byte
// sequence, so escapes span U+DC80 to U+DCFF.
constexpr char16_t EscapeBase = 0xDC00;

bool isContinuation(unsigned char b) { return (b & 0xC0) == 0x80; }

// The length of the valid UTF-8 sequence at p (n bytes left) and its code
// point, or 0 when the bytes there are no valid sequence.
int validSequence(const unsigned char *p, qsizetype n, char32_t *code)
{
    const unsigned char b = p[0];
    int len;
    char32_t c;
    char32_t least;
    // The lead byte sets the length and the minimum code point. For example, C3 A9 gives len 2 and
    // c 0x03, then (0x03 << 6) | 0x29 = 0xE9, which is at least 0x80, so 2 is returned; the
    // overlong C0 80 gives 0, which is below 0x80, so it is rejected.
    if (b < 0x80) {
        *code = b;
        return 1;
    } else if ((b & 0xE0) == 0xC0) {
        len = 2, c = b & 0x1F, least = 0x80;
    } else if ((b & 0xF0) == 0xE0) {
        len = 3, c = b & 0x0F, least = 0x800;
    } else if ((b & 0xF8) == 0xF0) {
        len = 4, c = b & 0x07, least = 0x10000;
    } else {
        return 0;
    }
    // A sequence cut off at the end of the name is invalid, so each of its bytes is escaped on its
    // own.
    if (n < len)
        return 0;
    for (int i = 1; i < len; ++i) {
        if (!isContinuation(p[i]))
            return 0;
        c = (c << 6) | (p[i] & 0x3F);
    }
    // Overlong forms, encoded surrogates and values beyond Unicode are no
    // valid UTF-8 either.
    if (c < least || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
        return 0;
    *code = c;
    return len;
}

} // namespace

QString DecodeFileName(const QByteArray &Name)
{
    const auto *p = reinterpret_cast<const unsigned char *>(Name.constData());
    const qsizetype n = Name.size();
    QString out;
    out.reserve(n);
    for (qsizetype i = 0; i < n;) {
        char32_t code = 0;
        const int len = validSequence(p + i, n - i, &code);
        // Only the offending byte is escaped and the scan resumes at the next one, so stray
        // continuation bytes that follow are escaped one by one as well.
        if (len == 0) {
            out += QChar(char16_t(EscapeBase + p[i]));
            ++i;
            continue;
        }
        if (QChar::requiresSurrogates(code)) {
            out += QChar(QChar::highSurrogate(code));
            out += QChar(QChar::lowSurrogate(code));
        } else {
            out += QChar(char16_t(code));
        }
        i += len;
    }
    return out;
}

QByteArray EncodeFileName(const QString &Name)
{
    QByteArray out;
    out.reserve(Name.size());
    qsizetype plainFrom = 0;
    for (qsizetype i = 0; i < Name.size(); ++i) {
        const char16_t u = Name.at(i).unicode();
        const bool paired = i > 0 && QChar::isHighSurrogate(Name.at(i - 1).unicode());
        // A low surrogate right after a high one is half of a real pair, not an escape, even when
        // it falls in the escape range.
        if (u >= EscapeBase + 0x80 && u <= EscapeBase + 0xFF && !paired) {
            // The plain run before the escape goes out as UTF-8 first, then the raw byte, which
            // keeps the output in order.
            out += Name.mid(plainFrom, i - plainFrom).toUtf8();
            out += char(u - EscapeBase);
            plainFrom = i + 1;
        }
    }
    out += Name.mid(plainFrom).toUtf8();
    return out;
}

namespace {

// A folder named in the environment, cleaned; empty unless absolute.
QString absoluteFolder(const QByteArray &bytes)
{
    // A relative or empty value yields an empty string, so callers fall back instead of resolving
    // it against the working folder.
    return bytes.startsWith('/') ? QDir::cleanPath(DecodeFileName(bytes)) : QString();
}

} // namespace

QString HomeFolder()
{
    QString home = absoluteFolder(qgetenv("HOME"));
    if (home.isEmpty()) {
        const struct passwd *user = ::getpwuid(::geteuid());
        home = user ? absoluteFolder(QByteArray(user->pw_dir)) : QString();
    }
    // If neither source gives an absolute path, "/" is returned, so the result is never empty.
    return home.isEmpty() ? QStringLiteral("/") : home;
}

QString UserFolder(const char *variable, const char *belowHome)
{
    const QString folder = absoluteFolder(qgetenv(variable));
    // An absolute value of the variable wins; with no belowHome, an unset or relative variable
    // gives an empty result.
    if (!folder.isEmpty() || !belowHome)
        return folder;
    return QDir::cleanPath(HomeFolder() + QLatin1Char('/') + QLatin1String(belowHome));
}
