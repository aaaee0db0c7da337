#pragma once
// The one base of every error class of ours. The message is the user's text;
// the program's default handler shows Message() in an error box.

#include <QString>

#include <stdexcept>

class EVornError : public std::runtime_error {
public:
    explicit EVornError(const QString &message);

    QString Message() const { return m_message; }

private:
    QString m_message;
};
