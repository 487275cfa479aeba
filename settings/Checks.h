#pragma once
// The checks that run when the user leaves one of the settings' edits, with
// their exact warning texts. They talk to the window through TEditWindow, so
// the options window, the command line and the tests can each supply one.

#include <optional>
#include <string>

#include "settings/Settings.h"

namespace lexidrift {

class TEditWindow {
public:
    virtual ~TEditWindow() = default;
    virtual std::string EditText(TSettingEdit edit) const = 0;
    virtual void SetEditText(TSettingEdit edit, const std::string& text) = 0;
    // Makes the window visible and normal (restored when minimised).
    virtual void ShowNormal() = 0;
    virtual void FocusEdit(TSettingEdit edit) = 0;
    // A modal warning box with one "OK" button.
    virtual void ShowWarning(const std::string& message) = 0;
};

// ShowNormal, focus on the edit, then the modal warning.
void WarnAtEdit(TEditWindow& window, TSettingEdit edit, const std::string& message);

std::string IntegerMessage(std::int32_t min, std::int32_t max);
std::string RealMessage(float min, float max);
std::string RangeMessage(const std::string& min, const std::string& max);

std::optional<std::int32_t> ValidateIntEdit(TEditWindow& window, TSettingEdit edit, std::int32_t min,
                                            std::int32_t max);
std::optional<float> ValidateRealEdit(TEditWindow& window, TSettingEdit edit, float min, float max);

// The check of an edit as its exit handler runs it (EThresh with the
// steady-state adjustment, ESteadyState with the comparison to the threshold).
// Reads of the other edit go through the settings record, which always equals
// what the window shows; may raise EConvertError from those reads.
// Returns false when a warning was shown.
bool CheckEditOnExit(TEditWindow& window, SearchSettings& settings, TSettingEdit edit);

inline constexpr const char* SteadyStateBelowThresholdMessage =
    "Steady state must be greater than or equal to threshold";

}  // namespace lexidrift
