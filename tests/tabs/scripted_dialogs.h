/*
 * Stands in for the Dialogs interface in the tab tests. Each override records a DialogCall in a
 * queue, and the overrides that must return a choice take the front scripted Answer, which has to
 * be of the matching kind. A test queues answers first, runs the code under test, takes the
 * recorded calls in order, then calls expect_idle to fail on anything left over. All file dialogs
 * draw from the one "file" answer kind, and get_wrapped_text uses "get_text" answers. A missing or
 * mismatched answer adds a failure and the dialog behaves as cancelled.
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

// One recorded call. Fields a dialog does not use keep their defaults.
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
    // Holds the message for message boxes, the label for item and text dialogs, and the filter for
    // file dialogs.
    QString text;
    Dialogs::Buttons buttons;
    Dialogs::Button default_button = QMessageBox::NoButton;
    QStringList items;
    // Set only by get_item, to the preselected index.
    int current = -1;
    // Holds the directory for file dialogs, the proposed text for get_wrapped_text, the initial
    // colour name for get_color, or the report for uncaught_error.
    QString report;
};

class ScriptedDialogs : public Dialogs {
public:
    // Answers, used in order by the dialogs that ask something.
    void answer_question(Button button) { m_answers.push_back({"question", {}, button}); }
    // A nullopt item or text cancels the dialog that uses it.
    void answer_item(std::optional<QString> item) { m_answers.push_back({"get_item", item}); }
    void answer_text(std::optional<QString> text) { m_answers.push_back({"get_text", text}); }
    // File answers always carry text, so an empty name is the way to make a file dialog return
    // nothing.
    void answer_file(const QString &file) { m_answers.push_back({"file", file}); }
    void answer_color(std::optional<QColor> color)
    {
        // A nullopt colour cancels get_color.
        Answer answer{"get_color", {}};
        answer.color = color;
        m_answers.push_back(answer);
    }

    // The oldest recorded call, checked to be of `kind` with `title`.
    DialogCall take(const QString &kind, const QString &title)
    {
        // With nothing recorded, a failure is added and a default call with an empty kind and
        // title is returned.
        if (m_calls.empty()) {
            ADD_FAILURE() << "expected a " << kind.toStdString() << " \"" << title.toStdString()
                          << "\", none was shown";
            return {};
        }
        DialogCall call = m_calls.front();
        m_calls.pop_front();
        // These checks are non-fatal, so the call is consumed even on a mismatch.
        EXPECT_EQ(call.kind, kind);
        EXPECT_EQ(call.title, title);
        return call;
    }
    bool idle() const { return m_calls.empty() && m_answers.empty(); }
    void expect_idle()
    {
        for (const DialogCall &call : m_calls)
            ADD_FAILURE() << "unexpected " << call.kind.toStdString() << " \""
                          << call.title.toStdString() << "\": " << call.text.toStdString();
        EXPECT_TRUE(m_answers.empty()) << m_answers.size() << " scripted answers left";
        // Both queues are cleared so leftovers are reported once only.
        m_calls.clear();
        m_answers.clear();
    }

    Button question(QWidget *, const QString &title, const QString &text, Buttons buttons,
                    Button default_button) override
    {
        DialogCall call("question", title, text, buttons, default_button);
        // The call is recorded before the answer is looked up, so it can be taken even when no
        // answer was scripted.
        m_calls.push_back(call);
        const auto answer = next("question", title);
        // Without an answer the question returns Cancel.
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
        const auto answer = next("get_item", title);
        // A missing answer and a cancelled one both give nullopt.
        return answer ? answer->text : std::nullopt;
    }
    std::optional<QString> get_text(QWidget *, const QString &title, const QString &label,
                                    const QString &) override
    {
        m_calls.emplace_back("get_text", title, label);
        const auto answer = next("get_text", title);
        return answer ? answer->text : std::nullopt;
    }
    // Answered like get_text; the call records the proposed text in `report`.
    std::optional<QString> get_wrapped_text(QWidget *, const QString &title, const QString &label,
                                            const QString &text) override
    {
        DialogCall call("get_wrapped_text", title, label);
        call.report = text;
        m_calls.push_back(call);
        // This uses a "get_text" answer and trims whitespace from both ends of it.
        const auto answer = next("get_text", title);
        return answer && answer->text ? std::optional<QString>(answer->text->trimmed())
                                      : std::nullopt;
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
        // The scripted name becomes a one-element list, and an empty or missing answer gives no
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
        const auto answer = next("get_color", title);
        return answer ? answer->color : std::nullopt;
    }
    void uncaught_error(const QString &html, const QString &report) override
    {
        // The title is fixed, and no answer is used.
        DialogCall call("uncaught_error", QStringLiteral("Uncaught Exception"), html);
        call.report = report;
        m_calls.push_back(call);
    }

private:
    // Fields that do not apply to a kind stay empty: text for questions and colours, and color for
    // every other kind.
    struct Answer {
        QString kind;
        std::optional<QString> text;
        Button button = QMessageBox::NoButton;
        std::optional<QColor> color = std::nullopt;
    };

    // Returns a copy of the front answer when its kind matches. On a mismatch the answer stays
    // queued for expect_idle to report.
    std::optional<Answer> next(const QString &kind, const QString &title)
    {
        if (m_answers.empty() || m_answers.front().kind != kind) {
            ADD_FAILURE() << "no scripted answer for " << kind.toStdString() << " \""
                          << title.toStdString() << "\"";
            return std::nullopt;
        }
        Answer answer = m_answers.front();
        m_answers.pop_front();
        return answer;
    }
    QString file_dialog(const QString &kind, const QString &title, const QString &dir,
                        const QString &filter)
    {
        // The filter goes in text and the directory in report.
        DialogCall call(kind, title, filter);
        call.report = dir;
        m_calls.push_back(call);
        const auto answer = next("file", title);
        return answer && answer->text ? *answer->text : QString();
    }

    // Recorded calls, oldest first, removed by take.
    std::deque<DialogCall> m_calls;
    // Scripted answers not yet used, in the order they were given.
    std::deque<Answer> m_answers;
};
