#pragma once
// Forms as data: a window's controls as one table, a row per control in
// reading order (left column, then right; top to bottom), with the pixel
// place, caption, hint and access key of the window's design. BuildForm makes
// the widgets; the table also says which label names which control, so that
// the label's access key moves the focus there, the control is announced by
// the label's text and its hint is its description for assistive tools, and
// the tab order follows the rows.

#include <QString>
#include <QWidget>
#include <map>
#include <span>
#include <stdexcept>
#include <string>

namespace lexidrift {

enum class TControlKind {
    Label,    // a caption, aligned left
    Heading,  // a bold, centred caption
    Edit,     // a single-line edit
    Radio,
    Check,
    Button,
    Group,  // a group box with its title
    Panel,  // a framed panel
    Area,   // an unframed container
    Bevel,  // a sunken box drawn around other controls
    Slider  // a horizontal track bar
};

// Whether the hint shows as a tooltip; every hint is the control's
// description for assistive tools either way.
enum TTip { NoTip, Tip };

enum TControlFlag : unsigned {
    NoFlags = 0,
    Checked = 1u << 0,   // radio or check box ticked at the start
    Disabled = 1u << 1,  // disabled at the start
    Centred = 1u << 2,   // a label's caption centred in its place
};

struct TFormRow {
    TControlKind Kind;
    const char* Name;    // object name, as in the window's design
    const char* Parent;  // the container's name (a row above, or a widget inside
                         // the root); nullptr: the form's root
    int Left, Top;
    int Width, Height;     // 0: the control's natural size
    const char* Caption;   // "&" marks the access key; nullptr: none
    const char* Hint;      // nullptr: none
    TTip ShowTip;
    // For a label or heading: the control it names. A label's access key
    // moves the focus there; the control (without a caption of its own) is
    // announced by the label's text, and takes the label's hint as its
    // description when it has none of its own.
    const char* Names = nullptr;
    unsigned Flags = NoFlags;
};

// The widgets of one form by name.
class TBuiltForm {
public:
    // The control of that name and kind; nullptr when there is none.
    template <class T>
    T* Find(const char* name) const {
        const auto found = FWidgets.find(QString::fromLatin1(name));
        return found == FWidgets.end() ? nullptr : qobject_cast<T*>(found->second);
    }
    // The same where the table must have it: a window whose code and table
    // disagree fails at once when it is built.
    template <class T>
    T* Get(const char* name) const {
        T* widget = Find<T>(name);
        if (!widget) throw std::logic_error(std::string("form has no control ") + name);
        return widget;
    }
    template <class T>
    void Take(T*& member, const char* name) const {
        member = Get<T>(name);
    }

    std::map<QString, QWidget*> FWidgets;
};

// Builds the rows' controls inside `root` (and the containers the rows name)
// and chains the focusable ones in row order after those already chained.
TBuiltForm BuildForm(QWidget* root, std::span<const TFormRow> rows);

// A caption without its access-key marks: "&Population" reads "Population",
// "&&" reads "&".
QString WithoutAccessKey(const QString& caption);

}  // namespace lexidrift
