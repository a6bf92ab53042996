// The window's collaborators built alone, over a session, the dialogs and the
// settings, without a window around them.

#include "window_fixture.h"

#include "app/command_context.h"

#include <QWidget>

namespace {

// A selection the test sets by hand, in place of a list.
class FixedSelection : public NameSelection {
public:
    QStringList selected;
    bool has_selection() const override { return !selected.isEmpty(); }
    QStringList selected_names() const override { return selected; }
    QString current_name() const override { return selected.value(0); }
    QStringList visible_names() const override { return selected; }
};

class CollaboratorTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        clear_settings();
        session.create(QStringLiteral("BIG4"), false);
        session.add_file(QStringLiteral("a.ini"), "a");
        session.add_file(QStringLiteral("b.ini"), "b");
    }
    void TearDown() override { dialogs.expect_idle(); }

    ScriptedDialogs dialogs;
    QWidget parent;
    Settings settings{&parent, &dialogs};
    ArchiveSession session;
    CommandContext context{session, dialogs, settings, &parent};
    FileTabRow tabs{context, &parent};
};

} // namespace

TEST_F(CollaboratorTest, EditCommandsWorkOnTheSelectionTheyAreGiven)
{
    FixedSelection selection;
    EditCommands edits(context, tabs, selection);
    edits.delete_selection();
    dialogs.take("warning", "No file selected");

    selection.selected = {QStringLiteral("b.ini")};
    dialogs.answer_question(QMessageBox::Yes);
    edits.delete_selection();
    EXPECT_TRUE(dialogs.take("question", "Delete file?").text.contains("b.ini"));
    dialogs.take("information", "Done");
    EXPECT_EQ(session.file_list(), QStringList{"a.ini"});
}

TEST_F(CollaboratorTest, LifecycleAsksBeforeUnsavedWorkGoesAndClosesTheTabs)
{
    ArchiveLifecycle lifecycle(context, tabs);
    int emptied = 0;
    QObject::connect(&lifecycle, &ArchiveLifecycle::nothing_open, [&] { ++emptied; });
    tabs.open_tab(QStringLiteral("a.ini"));
    ASSERT_EQ(tabs.count(), 1);

    // Cancel keeps the archive and its tab; No lets both go.
    dialogs.answer_question(QMessageBox::Cancel);
    EXPECT_FALSE(lifecycle.close_archive());
    dialogs.take("question", "Close unsaved?");
    EXPECT_TRUE(session.is_open());
    EXPECT_EQ(tabs.count(), 1);
    dialogs.answer_question(QMessageBox::No);
    EXPECT_TRUE(lifecycle.close_archive());
    dialogs.take("question", "Close unsaved?");
    EXPECT_FALSE(session.is_open());
    EXPECT_EQ(tabs.count(), 0);
    // With nothing open, closing asks nothing and says so.
    EXPECT_TRUE(lifecycle.close_archive());
    EXPECT_EQ(emptied, 1);
}
