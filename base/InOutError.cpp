#include "base/InOutError.h"

EInOutError::EInOutError(Kind kind, const QString &message)
    : EVornError(message), m_kind(kind)
{
}
