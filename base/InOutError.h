#pragma once
// The error raised by failed file input and output, with a message for the
// user and the kind of failure for callers that react to it.

#include "base/Error.h"

class EInOutError : public EVornError {
public:
    enum Kind {
        OpenFailed,    // cannot be opened, created or replaced; the message gives the system's reason
        EndOfFile,     // the file ends before the data it announces
        ReadFailed,
        WriteFailed,
        BadData,       // a field holds a value the format does not allow
        TooLarge,      // the data does not fit the format or the memory
    };

    EInOutError(Kind kind, const QString &message);

    Kind ErrorKind() const { return m_kind; }

private:
    Kind m_kind;
};

// The system's reason for a failed call (an errno value) in Polish, as the
// program's messages are (the wording of Qt's Polish translation where it
// has one); a code no file call returns is named by its number.
QString SystemErrorText(int Code);
