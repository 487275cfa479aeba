/*
 * Turns a table of rows into live widgets in two passes. The first makes each control inside its
 * container, places it, groups the radio buttons and records it by name; the second ties labels to
 * the controls they name, which needs every control to exist. Tab order is chained last. Qt's
 * parent links own the widgets, and the returned form only points to them, so it must not be used
 * after the root is gone.
 */
#include "winlib/FormTable.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QFont>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <vector>

namespace lexidrift {

namespace {

QWidget* MakeControl(const TFormRow& row, QWidget* parent) {
    const QString caption = row.Caption ? QString::fromUtf8(row.Caption) : QString();
    switch (row.Kind) {
    case TControlKind::Label: {
        auto* label = new QLabel(caption, parent);
        if (row.Flags & Centred) label->setAlignment(Qt::AlignCenter);
        return label;
    }
    case TControlKind::Heading: {
        auto* label = new QLabel(caption, parent);
        QFont font = label->font();
        font.setBold(true);
        label->setFont(font);
        label->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
        return label;
    }
    case TControlKind::Edit:
        return new QLineEdit(parent);
    case TControlKind::Radio: {
        auto* radio = new QRadioButton(caption, parent);
        radio->setChecked(row.Flags & Checked);
        return radio;
    }
    case TControlKind::Check: {
        auto* box = new QCheckBox(caption, parent);
        box->setChecked(row.Flags & Checked);
        return box;
    }
    case TControlKind::Button: {
        auto* button = new QPushButton(caption, parent);
        // In a QDialog, push buttons are auto-default unless told otherwise, and Enter in an edit
        // could then press one.
        button->setAutoDefault(false);
        return button;
    }
    case TControlKind::Group:
        return new QGroupBox(caption, parent);
    case TControlKind::Panel: {
        auto* panel = new QFrame(parent);
        panel->setFrameShape(QFrame::StyledPanel);
        return panel;
    }
    case TControlKind::Area:
        return new QFrame(parent);
    case TControlKind::Bevel: {
        auto* bevel = new QFrame(parent);
        bevel->setFrameShape(QFrame::Box);
        bevel->setFrameShadow(QFrame::Sunken);
        return bevel;
    }
    case TControlKind::Slider:
        return new QSlider(Qt::Horizontal, parent);
    }
    // Reached only by a kind outside the switch, so a new kind needs its own case.
    throw std::logic_error("unknown control kind");
}

}  // namespace

QString WithoutAccessKey(const QString& caption) {
    QString out;
    out.reserve(caption.size());
    for (qsizetype i = 0; i < caption.size(); ++i) {
        // Skips the mark and copies what follows unexamined, so "A && B" gives "A & B". A lone "&"
        // at the very end has nothing to mark and is kept.
        if (caption[i] == QLatin1Char('&') && i + 1 < caption.size()) ++i;
        out += caption[i];
    }
    return out;
}

TBuiltForm BuildForm(QWidget* root, std::span<const TFormRow> rows) {
    TBuiltForm form;
    std::vector<QWidget*> chain;
    // The radio buttons of one container are one exclusive group. Left to
    // themselves, Qt's radio buttons also count those of nested containers
    // as theirs: clicking the chosen network kind would then clear it,
    // because the chosen context mode on the panel below seemed to be the
    // group's choice.
    std::map<QWidget*, QButtonGroup*> radioGroups;
    for (const TFormRow& row : rows) {
        QWidget* parent = root;
        if (row.Parent) {
            // A container of the table, or one the form's code has made.
            parent = form.Find<QWidget>(row.Parent);
            // Rows above are searched first, then everything under the root, so a container's row
            // must come before those of its children.
            if (!parent) parent = root->findChild<QWidget*>(QString::fromLatin1(row.Parent));
            if (!parent) throw std::logic_error(std::string("form has no container ") + row.Parent);
        }
        QWidget* control = MakeControl(row, parent);
        control->setObjectName(QString::fromLatin1(row.Name));
        if (row.Width > 0 && row.Height > 0) {
            control->setGeometry(row.Left, row.Top, row.Width, row.Height);
        } else {
            // If either width or height is 0, both are ignored and the control takes its natural
            // size.
            control->move(row.Left, row.Top);
            control->adjustSize();
        }
        if (row.Hint) {
            const QString hint = QString::fromUtf8(row.Hint);
            control->setProperty("hint", hint);
            control->setAccessibleDescription(hint);
            if (row.ShowTip == Tip) control->setToolTip(hint);
        }
        if (row.Flags & Disabled) control->setEnabled(false);
        if (auto* radio = qobject_cast<QRadioButton*>(control)) {
            // A container's first radio button finds a null entry here and fills it through the
            // reference; later ones join that group. The container owns the group, which therefore
            // outlives this map.
            QButtonGroup*& group = radioGroups[parent];
            if (!group) group = new QButtonGroup(parent);
            group->addButton(radio);
        }
        // Names must be unique in a table: a second row of the same name would replace the first
        // here.
        form.FWidgets[control->objectName()] = control;
        if (control->focusPolicy() & Qt::TabFocus) chain.push_back(control);
    }
    // What the labels name: the rows of both may come in either order.
    for (const TFormRow& row : rows) {
        if (!row.Names) continue;
        // Get throws if this row is no label or heading, or if the named control is missing.
        auto* label = form.Get<QLabel>(row.Name);
        QWidget* named = form.Get<QWidget>(row.Names);
        // A heading gives its control a name but no access key.
        if (row.Kind == TControlKind::Label) label->setBuddy(named);
        named->setAccessibleName(WithoutAccessKey(label->text()));
        // The control's own hint, set in the first pass, wins over the label's.
        if (named->accessibleDescription().isEmpty() && row.Hint)
            named->setAccessibleDescription(QString::fromUtf8(row.Hint));
    }
    // Links neighbours from front to back; starting at 1 means a chain of none or one needs no
    // special case.
    for (std::size_t i = 1; i < chain.size(); ++i) QWidget::setTabOrder(chain[i - 1], chain[i]);
    return form;
}

}  // namespace lexidrift
