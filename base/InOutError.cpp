/*
 * Builds the file error type and turns errno values into Polish messages for the user. EInOutError
 * only stores its kind next to the message it passes to EVornError. SystemErrorText maps each
 * errno a file call can return to a fixed phrase; any other code falls through to a text built
 * from its number and, when the C library knows it, its symbolic name.
 */
#include "base/InOutError.h"

#include <cerrno>
#include <cstring>

// The message goes to EVornError unchanged, and the kind is kept only for ErrorKind, so callers
// can branch on the failure without parsing text.
EInOutError::EInOutError(Kind kind, const QString &message)
    : EVornError(message), m_kind(kind)
{
}

QString SystemErrorText(int Code)
{
    // Case labels must be distinct values. On Linux, EWOULDBLOCK equals EAGAIN, so adding it as a
    // separate case would not compile; such aliases share the EAGAIN text.
    switch (Code) {
    case EACCES: return QStringLiteral("Brak uprawnień");
    case EPERM: return QStringLiteral("Operacja niedozwolona");
    case ENOENT: return QStringLiteral("Brak pliku lub katalogu");
    case ENOTDIR: return QStringLiteral("To nie jest katalog");
    case EISDIR: return QStringLiteral("To jest katalog");
    case ELOOP: return QStringLiteral("Zbyt wiele poziomów dowiązań symbolicznych");
    case ENAMETOOLONG: return QStringLiteral("Za długa nazwa pliku");
    case EMFILE: return QStringLiteral("Zbyt wiele otwartych plików");
    case ENFILE: return QStringLiteral("Za dużo otwartych plików w systemie");
    case EEXIST: return QStringLiteral("Plik już istnieje");
    case EIO: return QStringLiteral("Błąd wejścia/wyjścia");
    case ENOSPC: return QStringLiteral("Brak wolnego miejsca na urządzeniu");
    case EDQUOT: return QStringLiteral("Przekroczony przydział dysku");
    case EROFS: return QStringLiteral("System plików tylko do odczytu");
    case EFBIG: return QStringLiteral("Plik jest za duży");
    case ENXIO: return QStringLiteral("Nie ma takiego urządzenia ani adresu");
    case ENODEV: return QStringLiteral("Nie ma takiego urządzenia");
    case EBUSY: return QStringLiteral("Urządzenie lub zasób jest zajęty");
    case ETXTBSY: return QStringLiteral("Plik wykonywalny jest w użyciu");
    case ENOMEM: return QStringLiteral("Brak pamięci");
    // What else file calls return, on local, network and user-space
    // (FUSE) file systems.
    case EINTR: return QStringLiteral("Przerwane wywołanie systemowe");
    case EAGAIN: return QStringLiteral("Zasób chwilowo niedostępny");
    case EBADF: return QStringLiteral("Nieprawidłowy deskryptor pliku");
    case EFAULT: return QStringLiteral("Nieprawidłowy adres");
    case EINVAL: return QStringLiteral("Nieprawidłowy argument");
    case EXDEV: return QStringLiteral("Dowiązanie między różnymi systemami plików");
    case ENOTTY: return QStringLiteral("Nieodpowiednia operacja dla urządzenia");
    case ESPIPE: return QStringLiteral("Nieprawidłowe przesunięcie w pliku");
    case EMLINK: return QStringLiteral("Zbyt wiele dowiązań");
    case EPIPE: return QStringLiteral("Przerwany potok");
    case ERANGE: return QStringLiteral("Wynik spoza zakresu");
    case EDEADLK: return QStringLiteral("Uniknięto zakleszczenia przy blokadzie");
    case ENOLCK: return QStringLiteral("Brak wolnych blokad");
    case ENOSYS: return QStringLiteral("Funkcja nie jest zaimplementowana");
    case ENOTEMPTY: return QStringLiteral("Katalog nie jest pusty");
    case ENODATA: return QStringLiteral("Brak danych");
    case EOVERFLOW: return QStringLiteral("Wartość za duża dla typu danych");
    case EILSEQ: return QStringLiteral("Nieprawidłowa sekwencja bajtów");
    case EOPNOTSUPP: return QStringLiteral("Operacja nie jest obsługiwana");
    case ENOTCONN: return QStringLiteral("Brak połączenia z systemem plików");
    case ECONNRESET: return QStringLiteral("Połączenie zerwane przez drugą stronę");
    case ECONNABORTED: return QStringLiteral("Połączenie przerwane");
    case ETIMEDOUT: return QStringLiteral("Przekroczony czas oczekiwania");
    case EHOSTDOWN: return QStringLiteral("Komputer jest wyłączony");
    case EHOSTUNREACH: return QStringLiteral("Komputer jest nieosiągalny");
    case ENOLINK: return QStringLiteral("Połączenie zostało zerwane");
    case ESTALE: return QStringLiteral("Nieaktualny uchwyt pliku");
    case EREMOTEIO: return QStringLiteral("Błąd zdalnego wejścia/wyjścia");
    case ENOMEDIUM: return QStringLiteral("Brak nośnika");
    case EMEDIUMTYPE: return QStringLiteral("Nieprawidłowy typ nośnika");
    case ECANCELED: return QStringLiteral("Operacja anulowana");
    case EBADMSG: return QStringLiteral("Uszkodzone dane (błąd sumy kontrolnej)");
    case EUCLEAN: return QStringLiteral("System plików jest uszkodzony");
    default: break;
    }
    // Not the system's text: it is English. The code's name helps whoever
    // looks it up.
    const char *name = ::strerrorname_np(Code);
    // strerrorname_np returns null for a number it does not know, so the name is optional. For
    // example, code 9999 gives "błąd systemu nr 9999", while EXFULL, which has no case above, gets
    // its number followed by the name in parentheses.
    return name ? QStringLiteral("błąd systemu nr %1 (%2)").arg(Code).arg(QString::fromLatin1(name))
                : QStringLiteral("błąd systemu nr %1").arg(Code);
}
