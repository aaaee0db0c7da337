/*
 * Keeps the message as a QString and, converted, as the what() text.
 */
#include "base/Error.h"

EVornError::EVornError(const QString &message)
    : std::runtime_error(message.toStdString()), m_message(message)
{
}
