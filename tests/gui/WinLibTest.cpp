// The window helpers: whole trees enabled and disabled, warnings at an edit.
#include <gtest/gtest.h>

#include <QApplication>
#include <QGroupBox>
#include <QLineEdit>
#include <QVBoxLayout>
#include <QWidget>

#include "winlib/WinLib.h"

namespace lexidrift {
namespace {

TEST(WinLib, EnableTreeReachesEveryControlAlsoThoseDisabledForAnotherReason) {
    QWidget window;
    auto* group = new QGroupBox(&window);
    auto* inner = new QLineEdit(group);
    auto* beside = new QLineEdit(&window);
    inner->setEnabled(false);
    // A window of its own inside is not part of the tree.
    auto* tool = new QWidget(&window, Qt::Tool);

    EnableTree(&window, false);
    for (QWidget* w : {static_cast<QWidget*>(&window), static_cast<QWidget*>(group), static_cast<QWidget*>(inner),
                       static_cast<QWidget*>(beside)})
        EXPECT_TRUE(w->testAttribute(Qt::WA_ForceDisabled)) << "own flag, not inherited: " << w->metaObject()->className();
    EXPECT_FALSE(tool->testAttribute(Qt::WA_ForceDisabled));

    EnableTree(group, true);
    // The group is enabled, but its window is not: nothing inside works yet.
    EXPECT_FALSE(inner->isEnabled());
    EnableTree(&window, true);
    EXPECT_TRUE(inner->isEnabled());
    EXPECT_TRUE(beside->isEnabled());
}

TEST(WinLib, WarnAtEditShowsTheWindowAndFocusesTheEditBeforeTheBox) {
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* other = new QLineEdit(&window);
    auto* edit = new QLineEdit(&window);
    layout->addWidget(other);
    layout->addWidget(edit);
    window.showMinimized();
    std::vector<std::string> boxes;
    bool focusedBeforeBox = false;
    WarnAtEdit(&window, edit, "Error: this value should lie between 1 and 9.", [&](QWidget*, const std::string& m) {
        focusedBeforeBox = QApplication::focusWidget() == edit || edit->hasFocus() ||
                           window.focusWidget() == edit;
        boxes.push_back(m);
    });
    EXPECT_TRUE(window.isVisible());
    EXPECT_FALSE(window.windowState() & Qt::WindowMinimized);
    EXPECT_TRUE(focusedBeforeBox);
    EXPECT_EQ(boxes, std::vector<std::string>{"Error: this value should lie between 1 and 9."});
    EXPECT_EQ(window.focusWidget(), edit);
}

}  // namespace
}  // namespace lexidrift
