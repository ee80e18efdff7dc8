/*
 * Checks a file chooser built on QFileDialog in two ways. The parameterised suite passes a dialog
 * that is never shown through DialogFileChooser::configure and reads its settings back. The other
 * tests call run, which blocks until the dialog closes, so they queue a step with whenDialogOpens
 * before that call. The step works inside the dialog's own event loop and has to end by accepting
 * or rejecting the dialog, or run would not return. What run answers is either the chosen file
 * URLs in order or no value.
 */
#include "ui/DialogFileChooser.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QHeaderView>
#include <QScreen>
#include <QTreeView>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>

using namespace sorvane;

namespace {

const FileChooserRequest filesRequest{.title = QStringLiteral("Choose Files to Convert"),
    .canChooseFiles = true,
    .canChooseDirectories = false,
    .canCreateDirectories = false,
    .allowsMultipleSelection = true,
    .prompt = {}};

const FileChooserRequest folderRequest{.title = QStringLiteral("Save Converted Files In"),
    .canChooseFiles = false,
    .canChooseDirectories = true,
    .canCreateDirectories = true,
    .allowsMultipleSelection = false,
    .prompt = QStringLiteral("Choose Folder")};

// One request with the dialog settings expected from it. In the rows below, readOnly is the
// reverse of canCreateDirectories, because a read-only dialog offers no way to make a folder.
struct DialogCase {
    const char* name;
    FileChooserRequest request;
    QFileDialog::FileMode mode;
    bool dirsOnly;
    bool readOnly;
    // Null where the request's prompt is empty: the dialog's default label is then expected to
    // stay.
    const char* acceptLabel;
};

class DialogSettings : public testing::TestWithParam<DialogCase> {};

TEST_P(DialogSettings, followTheRequest)
{
    const DialogCase& expected = GetParam();
    QFileDialog dialog;
    // Read before configure runs, since afterwards a changed label could not be told from the
    // default one.
    const QString defaultAccept = dialog.labelText(QFileDialog::Accept);
    DialogFileChooser::configure(dialog, expected.request);
    EXPECT_EQ(dialog.windowTitle(), expected.request.title);
    EXPECT_EQ(dialog.fileMode(), expected.mode);
    EXPECT_EQ(dialog.acceptMode(), QFileDialog::AcceptOpen);
    EXPECT_EQ(dialog.testOption(QFileDialog::ShowDirsOnly), expected.dirsOnly);
    EXPECT_EQ(dialog.testOption(QFileDialog::ReadOnly), expected.readOnly);
    EXPECT_EQ(dialog.labelText(QFileDialog::Accept),
        expected.acceptLabel ? QString::fromUtf8(expected.acceptLabel) : defaultAccept);
    // Wide enough for the list's columns where the screen allows it.
    const QSize room = dialog.screen()->availableGeometry().size() * 9 / 10;
    // The minimum size is applied last and so wins over the screen limit. With 1000 pixels of
    // available height, room is 900 high, and a taller preferred size is cut to that.
    EXPECT_EQ(dialog.size(), DialogFileChooser::preferredSize.boundedTo(room).expandedTo(dialog.minimumSizeHint()));
    // The list's columns follow their contents, the name taking the rest.
    const auto* list = dialog.findChild<QTreeView*>(QStringLiteral("treeView"));
    ASSERT_NE(list, nullptr);
    // Without this check the loop below could pass by having no columns to look at.
    ASSERT_GE(list->header()->count(), 4);
    EXPECT_EQ(list->header()->sectionResizeMode(0), QHeaderView::Stretch);
    for (int column = 1; column < list->header()->count(); ++column)
        EXPECT_EQ(list->header()->sectionResizeMode(column), QHeaderView::ResizeToContents) << column;
}

// The oneFile row differs from filesRequest in allowsMultipleSelection, which turns ExistingFiles
// into ExistingFile. The last argument builds the test names, so each row's name must be unique
// and made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Requests, DialogSettings,
    testing::Values(DialogCase{"files", filesRequest, QFileDialog::ExistingFiles, false, true, nullptr},
        DialogCase{"folder", folderRequest, QFileDialog::Directory, true, false, "Choose Folder"},
        DialogCase{"oneFile",
            {.title = QStringLiteral("One"), .canChooseFiles = true, .canChooseDirectories = false,
                .canCreateDirectories = false, .allowsMultipleSelection = false, .prompt = {}},
            QFileDialog::ExistingFile, false, true, nullptr}),
    [](const testing::TestParamInfo<DialogCase>& row) { return std::string(row.param.name); });

// Runs `step` on the dialog once it is open, from the dialog's own event loop.
void whenDialogOpens(const std::function<void(QFileDialog&)>& step)
{
    // The timer fires only once an event loop runs, here the one that run starts. The step is
    // captured by copy because the caller's function object may be gone by then.
    QTimer::singleShot(0, [step] {
        QFileDialog* dialog = nullptr;
        // The dialog may not be the active modal widget yet when the timer fires, so events are
        // processed until it is. After a timeout the step is skipped.
        const bool open = QTest::qWaitFor([&] {
            dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            return dialog != nullptr;
        });
        if (open && dialog)
            step(*dialog);
    });
}

class DialogRuns : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid());
        // The files have to exist, as the dialog does not accept unknown names in ExistingFiles
        // mode.
        for (const char* name : {"b.png", "a.png"}) {
            QFile file(folder.filePath(QString::fromLatin1(name)));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        }
    }

    QTemporaryDir folder;
};

TEST_F(DialogRuns, answersTheChosenFilesInTheDialogsOrder)
{
    DialogFileChooser chooser;
    QString seenTitle;
    whenDialogOpens([&](QFileDialog& dialog) {
        seenTitle = dialog.windowTitle();
        dialog.setDirectory(folder.path());
        // Several names are given to QFileDialog quoted and separated by spaces. Here b comes
        // before a, so an answer sorted by name would fail the test.
        dialog.selectFile(QStringLiteral("\"b.png\" \"a.png\""));
        // accept is protected in QFileDialog, so it is called by name through the meta-object.
        QMetaObject::invokeMethod(&dialog, "accept");
    });
    const std::optional<std::vector<FileUrl>> chosen = chooser.run(filesRequest);
    EXPECT_EQ(seenTitle, filesRequest.title);
    ASSERT_TRUE(chosen.has_value());
    EXPECT_EQ(*chosen, (std::vector<FileUrl>{FileUrl::fromPath(folder.filePath(QStringLiteral("b.png"))),
                           FileUrl::fromPath(folder.filePath(QStringLiteral("a.png")))}));
    EXPECT_FALSE(chooser.running());
}

TEST_F(DialogRuns, answersNoneWhenCancelled)
{
    DialogFileChooser chooser;
    whenDialogOpens([](QFileDialog& dialog) { dialog.reject(); });
    EXPECT_EQ(chooser.run(folderRequest), std::nullopt);
    EXPECT_FALSE(chooser.running());
}

TEST_F(DialogRuns, answersOneFolderForTheFolderChooser)
{
    DialogFileChooser chooser;
    whenDialogOpens([&](QFileDialog& dialog) {
        // The dialog shows the parent directory and the folder is selected in it by name, as a
        // user would pick it.
        dialog.setDirectory(QFileInfo(folder.path()).absolutePath());
        dialog.selectFile(QFileInfo(folder.path()).fileName());
        QMetaObject::invokeMethod(&dialog, "accept");
    });
    const std::optional<std::vector<FileUrl>> chosen = chooser.run(folderRequest);
    ASSERT_TRUE(chosen.has_value());
    EXPECT_EQ(*chosen, std::vector<FileUrl>{FileUrl::fromPath(folder.path())});
}

TEST_F(DialogRuns, refusesASecondDialogWhileOneIsOpen)
{
    DialogFileChooser chooser;
    // The outer optional tells whether the second call returned at all, the inner one is its
    // answer. With a single optional, a step that never ran would look like a refusal.
    std::optional<std::optional<std::vector<FileUrl>>> secondAnswer;
    int dialogsOpenDuringSecond = -1;
    whenDialogOpens([&](QFileDialog& dialog) {
        // This call is nested in the event loop of the first run. It has to return at once, before
        // the first dialog is rejected below.
        secondAnswer = chooser.run(filesRequest);
        dialogsOpenDuringSecond = 0;
        for (QWidget* widget : QApplication::topLevelWidgets())
            dialogsOpenDuringSecond += qobject_cast<QFileDialog*>(widget) && widget->isVisible() ? 1 : 0;
        dialog.reject();
    });
    EXPECT_EQ(chooser.run(filesRequest), std::nullopt);
    ASSERT_TRUE(secondAnswer.has_value());
    EXPECT_EQ(*secondAnswer, std::nullopt);
    EXPECT_EQ(dialogsOpenDuringSecond, 1);
}

TEST_F(DialogRuns, centresOnTheWindowTheLookupNames)
{
    QWidget window;
    DialogFileChooser chooser([&]() -> QWidget* { return &window; });
    // Stays null if the step never runs, which fails the comparison at the end.
    QWidget* seenParent = nullptr;
    whenDialogOpens([&](QFileDialog& dialog) {
        seenParent = dialog.parentWidget();
        dialog.reject();
    });
    chooser.run(filesRequest);
    EXPECT_EQ(seenParent, &window);
}

} // namespace
