#pragma once
// The questions a session asks while it works. The window answers them with
// message boxes; tests answer from a script.

#include <QString>

class SessionQuestions {
public:
    enum class Answer { Yes, No, YesToAll };

    virtual ~SessionQuestions() = default;

    // A file of the archive being merged is already in the open archive:
    // Yes replaces it, No keeps the open archive's file.
    virtual Answer overwrite(const QString &name) = 0;
    // The archive's file at `path` was changed by another program since it
    // was read: true writes over it all the same.
    virtual bool save_over_changed_file(const QString &path) = 0;
};
