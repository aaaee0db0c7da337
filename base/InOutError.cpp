#include "base/InOutError.h"

#include <cerrno>
#include <cstring>

EInOutError::EInOutError(Kind kind, const QString &message)
    : EVornError(message), m_kind(kind)
{
}

QString SystemErrorText(int Code)
{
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
    default: break;
    }
    const QString text = QString::fromLocal8Bit(std::strerror(Code));
    return text.isEmpty() ? QStringLiteral("błąd systemu nr %1").arg(Code) : text;
}
