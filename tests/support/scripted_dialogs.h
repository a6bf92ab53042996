/*
 * Implements the Dialogs interface for tests. Every override appends a DialogCall to a queue, and
 * the overrides that return a choice also pop the front scripted Answer, which must be of the
 * matching kind. A test first queues answers with the answer_* methods, then runs the code under
 * test, then drains the recorded calls with take, and ends with expect_idle, which fails on
 * anything left in either queue. All file dialogs share the one answer kind "file", and
 * get_wrapped_text uses a "get_text" answer. When an answer is missing or of the wrong kind, a
 * failure is added and the dialog acts as cancelled.
 */
#pragma once
// Dialogs that answer from a script and record every call. A test takes each
// recorded call with `take`; calls left over, or a dialog that needs an answer
// the script does not hold, fail the test.

#include "tabs/dialogs.h"

#include <gtest/gtest.h>

#include <deque>
#include <optional>
#include <utility>

// One recorded call. Fields a dialog has no use for keep their defaults, so a message box leaves
// buttons empty and current at -1.
struct DialogCall {
    DialogCall() = default;
    DialogCall(QString kind_, QString title_, QString text_ = {}, Dialogs::Buttons buttons_ = {},
               Dialogs::Button default_ = QMessageBox::NoButton)
        : kind(std::move(kind_)), title(std::move(title_)), text(std::move(text_)),
          buttons(buttons_), default_button(default_)
    {
    }
    QString kind;
    QString title;
    // Holds the message for message boxes, the label for get_item and get_text, and the filter for
    // file dialogs.
    QString text;
    Dialogs::Buttons buttons;
    Dialogs::Button default_button = QMessageBox::NoButton;
    // Filled only by get_item, which also sets current to the preselected index.
    QStringList items;
    int current = -1;
    // Holds what a kind passes beyond title and text: the directory for file dialogs, the proposed
    // text for get_wrapped_text, the initial colour name for get_color, or the report for
    // uncaught_error.
    QString report;
};

class ScriptedDialogs : public Dialogs {
public:
    // Answers, used in order by the dialogs that ask something. An empty item,
    // text or colour cancels the dialog.
    void answer_question(Button button)
    {
        Answer answer{"question"};
        answer.button = button;
        m_answers.push_back(answer);
    }
    void answer_item(const std::optional<QString> &item) { answer_with_text("get_item", item); }
    void answer_text(const std::optional<QString> &text) { answer_with_text("get_text", text); }
    // A file answer is always marked as given, so a file dialog returns the empty string only when
    // the name itself is empty.
    void answer_file(const QString &file) { answer_with_text("file", file); }
    void answer_color(const std::optional<QColor> &color)
    {
        Answer answer{"get_color"};
        answer.given = color.has_value();
        // For a cancelled answer the colour stays an invalid QColor, and given alone decides what
        // get_color returns.
        answer.color = color.value_or(QColor());
        m_answers.push_back(answer);
    }

    // The oldest recorded call, checked to be of `kind` with `title`.
    DialogCall take(const QString &kind, const QString &title)
    {
        // With nothing recorded, a failure is added and a default DialogCall with an empty kind
        // and title is returned, so the caller can still read its fields.
        if (m_calls.empty()) {
            ADD_FAILURE() << "expected a " << kind.toStdString() << " \"" << title.toStdString()
                          << "\", none was shown";
            return {};
        }
        DialogCall call = m_calls.front();
        m_calls.pop_front();
        // These checks are non-fatal, so the call is consumed and returned even when kind or title
        // differ.
        EXPECT_EQ(call.kind, kind);
        EXPECT_EQ(call.title, title);
        return call;
    }
    // True only when every recorded call has been taken and every scripted answer used.
    bool idle() const { return m_calls.empty() && m_answers.empty(); }
    void expect_idle()
    {
        for (const DialogCall &call : m_calls)
            ADD_FAILURE() << "unexpected " << call.kind.toStdString() << " \""
                          << call.title.toStdString() << "\": " << call.text.toStdString();
        EXPECT_TRUE(m_answers.empty()) << m_answers.size() << " scripted answers left";
        // Both queues are cleared so that leftovers are reported once and do not spill into later
        // checks.
        m_calls.clear();
        m_answers.clear();
    }

    Button question(QWidget *, const QString &title, const QString &text, Buttons buttons,
                    Button default_button) override
    {
        DialogCall call("question", title, text, buttons, default_button);
        // The call is recorded before its answer is looked up, so even an unanswered question can
        // be taken.
        m_calls.push_back(call);
        const Answer *answer = next("question", title);
        return answer ? answer->button : QMessageBox::Cancel;
    }
    void information(QWidget *, const QString &title, const QString &text) override
    {
        // Message boxes only record the call and use no answer.
        m_calls.emplace_back("information", title, text);
    }
    void warning(QWidget *, const QString &title, const QString &text) override
    {
        m_calls.emplace_back("warning", title, text);
    }
    void critical(QWidget *, const QString &title, const QString &text) override
    {
        m_calls.emplace_back("critical", title, text);
    }
    std::optional<QString> get_item(QWidget *, const QString &title, const QString &label,
                                    const QStringList &items, int current, bool editable) override
    {
        DialogCall call("get_item", title, label);
        call.items = items;
        call.current = current;
        // An editable list fails this check, but the call is still recorded and answered.
        EXPECT_FALSE(editable);
        m_calls.push_back(call);
        return text_of(next("get_item", title));
    }
    std::optional<QString> get_text(QWidget *, const QString &title, const QString &label,
                                    const QString &) override
    {
        m_calls.emplace_back("get_text", title, label);
        return text_of(next("get_text", title));
    }
    // Answered like get_text; the call records the proposed text in `report`.
    std::optional<QString> get_wrapped_text(QWidget *, const QString &title, const QString &label,
                                            const QString &text) override
    {
        DialogCall call("get_wrapped_text", title, label);
        call.report = text;
        m_calls.push_back(call);
        // This uses a "get_text" answer rather than one of its own kind, and trims whitespace from
        // both ends of the text.
        const std::optional<QString> answer = text_of(next("get_text", title));
        return answer ? std::optional<QString>(answer->trimmed()) : std::nullopt;
    }
    QString open_file(QWidget *, const QString &title, const QString &dir,
                      const QString &filter) override
    {
        return file_dialog("open_file", title, dir, filter);
    }
    QStringList open_files(QWidget *, const QString &title, const QString &dir,
                           const QString &filter) override
    {
        const QString file = file_dialog("open_files", title, dir, filter);
        // A scripted name becomes a one-element list, and an empty or missing answer gives no
        // files.
        return file.isEmpty() ? QStringList() : QStringList{file};
    }
    QString save_file(QWidget *, const QString &title, const QString &dir,
                      const QString &filter) override
    {
        return file_dialog("save_file", title, dir, filter);
    }
    QString existing_directory(QWidget *, const QString &title, const QString &dir) override
    {
        return file_dialog("existing_directory", title, dir, {});
    }
    // The call records the initial colour's name ("#rrggbb") in `report`.
    std::optional<QColor> get_color(QWidget *, const QString &title, const QColor &initial) override
    {
        DialogCall call("get_color", title);
        call.report = initial.name();
        m_calls.push_back(call);
        const Answer *answer = next("get_color", title);
        return answer && answer->given ? std::optional<QColor>(answer->color) : std::nullopt;
    }
    void uncaught_error(const QString &html, const QString &report) override
    {
        // The title is fixed. The html goes in text, the report in report, and no answer is used.
        DialogCall call("uncaught_error", QStringLiteral("Uncaught Exception"), html);
        call.report = report;
        m_calls.push_back(call);
    }

private:
    // Plain members rather than optionals: GCC's optimiser takes copies of
    // nested optionals for reads of uninitialised memory.
    struct Answer {
        explicit Answer(QString kind_ = {}) : kind(std::move(kind_)) {}
        QString kind;
        bool given = true; // false: the dialog was cancelled
        QString text;
        Button button = QMessageBox::NoButton;
        QColor color;
    };

    // A nullopt becomes given false with an empty text, which text_of later turns back into
    // nullopt.
    void answer_with_text(const char *kind, const std::optional<QString> &text)
    {
        Answer answer{kind};
        answer.given = text.has_value();
        answer.text = text.value_or(QString());
        m_answers.push_back(answer);
    }

    // The next answer, which must be for a dialog of `kind`; null (and a failure)
    // when the script holds none. Valid until the next call.
    const Answer *next(const QString &kind, const QString &title)
    {
        // Only the front answer is checked. A mismatch leaves it queued, so expect_idle reports it
        // later.
        if (m_answers.empty() || m_answers.front().kind != kind) {
            ADD_FAILURE() << "no scripted answer for " << kind.toStdString() << " \""
                          << title.toStdString() << "\"";
            return nullptr;
        }
        // The answer is moved into m_answer so that the returned pointer outlives the pop. The
        // next call to next overwrites it.
        m_answer = std::move(m_answers.front());
        m_answers.pop_front();
        return &m_answer;
    }
    static std::optional<QString> text_of(const Answer *answer)
    {
        return answer && answer->given ? std::optional<QString>(answer->text) : std::nullopt;
    }
    QString file_dialog(const QString &kind, const QString &title, const QString &dir,
                        const QString &filter)
    {
        // The filter goes in text and the directory in report. Every kind of file dialog draws
        // from the shared "file" answers.
        DialogCall call(kind, title, filter);
        call.report = dir;
        m_calls.push_back(call);
        const std::optional<QString> answer = text_of(next("file", title));
        return answer.value_or(QString());
    }

    // Recorded calls, oldest first, removed by take.
    std::deque<DialogCall> m_calls;
    // Scripted answers not yet used, in the order they were given.
    std::deque<Answer> m_answers;
    // The answer most recently handed out by next.
    Answer m_answer;
};
