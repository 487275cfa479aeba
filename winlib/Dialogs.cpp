#include "winlib/Dialogs.h"

#include <QApplication>
#include <QFileDialog>
#include <QFontDialog>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <algorithm>
#include <exception>

namespace lexidrift {

namespace {

// The agent and cluster images stay on top of the other windows; a modal
// dialog, which the user must answer before anything else, goes above them,
// or an image would hide its title, its buttons or the file list.
void AboveTheImages(QDialog& dialog) { dialog.setWindowFlag(Qt::WindowStaysOnTopHint, true); }

// A message box whose icon a screen reader announces by its meaning (Qt
// leaves the icon an unnamed picture).
QMessageBox::StandardButton Ask(QWidget* parent, QMessageBox::Icon icon, const QString& title,
                                const std::string& message, QMessageBox::StandardButtons buttons,
                                QMessageBox::StandardButton preset = QMessageBox::NoButton) {
    QMessageBox box(icon, title, QString::fromStdString(message), buttons, parent);
    if (preset != QMessageBox::NoButton) box.setDefaultButton(preset);
    AboveTheImages(box);
    static const char* const meanings[] = {"", "Information", "Warning", "Error", "Question"};
    if (auto* picture = box.findChild<QWidget*>(QStringLiteral("qt_msgboxex_icon_label")))
        picture->setAccessibleName(QString::fromLatin1(meanings[static_cast<int>(icon)]));
    return static_cast<QMessageBox::StandardButton>(box.exec());
}

class TQtDialogs : public TDialogs {
public:
    explicit TQtDialogs(TBoxTitles titles) : Titles(titles) {}

    void Information(QWidget* parent, const std::string& message) override {
        Ask(parent, QMessageBox::Information, Title("Information"), message, QMessageBox::Ok);
    }
    void Warning(QWidget* parent, const std::string& message) override {
        Ask(parent, QMessageBox::Warning, Title("Warning"), message, QMessageBox::Ok);
    }
    void Error(QWidget* parent, const std::string& message) override {
        Ask(parent, QMessageBox::Critical, Title("Error"), message, QMessageBox::Ok);
    }
    bool Confirm(QWidget* parent, const std::string& message) override {
        return Ask(parent, QMessageBox::Question, Title("Confirm"), message,
                   QMessageBox::Yes | QMessageBox::No, QMessageBox::No) == QMessageBox::Yes;
    }
    bool RetryCancel(QWidget* parent, const std::string& message) override {
        return Ask(parent, QMessageBox::Warning, Title("Warning"), message,
                   QMessageBox::Cancel | QMessageBox::Retry) == QMessageBox::Retry;
    }
    std::optional<std::string> InputBox(QWidget* parent, const std::string& caption, const std::string& prompt,
                                        const std::string& text) override {
        QInputDialog dialog(parent);
        dialog.setWindowTitle(QString::fromStdString(caption));
        dialog.setLabelText(QString::fromStdString(prompt));
        dialog.setInputMode(QInputDialog::TextInput);
        dialog.setTextValue(QString::fromStdString(text));
        AboveTheImages(dialog);
        // Wide enough for its title ("Boundary conditions") beside the title
        // bar's buttons, which the window manager draws in a larger font.
        // (The dialog's layout fixes its size from its controls, so the
        // width goes to the edit.)
        const int titleWidth = dialog.fontMetrics().horizontalAdvance(dialog.windowTitle());
        if (auto* edit = dialog.findChild<QLineEdit*>())
            edit->setMinimumWidth(std::max(300, titleWidth * 3 / 2 + 140));
        if (dialog.exec() != QDialog::Accepted) return std::nullopt;
        return dialog.textValue().toStdString();
    }
    std::optional<QString> OpenFileName(QWidget* parent) override {
        QFileDialog dialog(parent);
        dialog.setFileMode(QFileDialog::ExistingFile);
        // "All Files": every file, also one without a dot in its name.
        dialog.setNameFilter(QStringLiteral("All Files (*)"));
        AboveTheImages(dialog);
        // No default suffix: a typed name opens the file of that name, also
        // one without an extension (Qt would look for NAME.txt instead).
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
        return dialog.selectedFiles().front();
    }
    std::optional<QFont> ChooseFont(QWidget* parent, const QFont& initial) override {
        QFontDialog dialog(initial, parent);
        AboveTheImages(dialog);
        if (dialog.exec() != QDialog::Accepted) return std::nullopt;
        return dialog.selectedFont();
    }

private:
    // One title for every box of the application; the icon tells the kind.
    QString Title(const char* kind) const {
        return Titles == TBoxTitles::ApplicationName ? QApplication::applicationDisplayName()
                                                     : QString::fromLatin1(kind);
    }
    TBoxTitles Titles;
};

}  // namespace

TDialogs& QtDialogs(TBoxTitles titles) {
    static TQtDialogs byName(TBoxTitles::ApplicationName);
    static TQtDialogs byKind(TBoxTitles::Kind);
    return titles == TBoxTitles::ApplicationName ? byName : byKind;
}

void Guarded(TDialogs& dialogs, QWidget* parent, const std::function<void()>& action) {
    try {
        action();
    } catch (const std::exception& e) {
        dialogs.Error(parent, e.what());
    } catch (...) {
        dialogs.Error(parent, UnexpectedErrorMessage);
    }
}

}  // namespace lexidrift
