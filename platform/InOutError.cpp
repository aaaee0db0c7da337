/*
 * Keeps an I/O error's kind and its message, the message also as what().
 */
#include "InOutError.h"

EInOutError::EInOutError(Kind kind, const QString &message)
    : std::runtime_error(message.toStdString()), m_kind(kind), m_message(message)
{
}
