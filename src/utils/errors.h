#pragma once
// The errors the program raises. Every one carries the user-facing message and,
// where it was made, the call trace for the uncaught-error report.

#include <QString>
#include <exception>
#include <string>
#include <vector>

class QuenbarError : public std::exception {
public:
    explicit QuenbarError(const QString &message);
    const char *what() const noexcept override { return m_utf8.c_str(); }
    const QString &message() const { return m_message; }
    // The class name shown in error reports ("LookupError", ...).
    virtual const char *type_name() const { return "QuenbarError"; }
    // The call trace captured when the error was made, one frame a line.
    QString trace() const;

private:
    QString m_message;
    std::string m_utf8;
    std::vector<void *> m_frames;
};

#define QUENBAR_ERROR(Name, Base)                                           \
    class Name : public Base {                                              \
    public:                                                                 \
        using Base::Base;                                                   \
        const char *type_name() const override { return #Name; }            \
    };

// A name that is not there, or that is there already.
QUENBAR_ERROR(LookupError, QuenbarError)
// A value the operation cannot take.
QUENBAR_ERROR(ValueError, QuenbarError)
// An archive name the archive cannot take or that would leave its folder.
QUENBAR_ERROR(InvalidNameError, ValueError)
// Bytes or text that do not convert with the chosen encoding.
QUENBAR_ERROR(EncodingError, ValueError)
// The archive would pass the 4 GiB the format can address.
QUENBAR_ERROR(MaxSizeError, QuenbarError)
// Data that ends inside a value or announces more than it holds.
QUENBAR_ERROR(FormatError, QuenbarError)
// The file system refused a read or a write.
QUENBAR_ERROR(FileSystemError, QuenbarError)

#undef QUENBAR_ERROR
