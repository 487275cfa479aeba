/*
 * Checks the text of one settings edit and reports the first problem through the window.
 * CheckEditOnExit looks up the kind and limits of the edit, hands the text to the integer or real
 * validator, and then compares threshold and steady state with each other. An empty optional means
 * that the user has already been warned, so callers must not warn again.
 */
#include "settings/Checks.h"

#include "common/BlitzLib.h"

namespace lexidrift {

void WarnAtEdit(TEditWindow& window, TSettingEdit edit, const std::string& message) {
    window.ShowNormal();
    window.FocusEdit(edit);
    window.ShowWarning(message);
}

std::string IntegerMessage(std::int32_t min, std::int32_t max) {
    // No full stop at the end, unlike the range message.
    return "Error: this value should be an integer between the limits of " + std::to_string(min) + " and " +
           std::to_string(max);
}

std::string RealMessage(float min, float max) {
    return "Error: this value should be a real value between the limits of " + FormatGeneral(min, 4) + " and " +
           FormatGeneral(max, 4);
}

std::string RangeMessage(const std::string& min, const std::string& max) {
    return "Error: this value should lie between " + min + " and " + max + ".";
}

// Text that does not parse and a number outside the limits get different messages. Both limits are
// themselves accepted.
std::optional<std::int32_t> ValidateIntEdit(TEditWindow& window, TSettingEdit edit, std::int32_t min,
                                            std::int32_t max) {
    const auto value = TryParseInt(window.EditText(edit));
    if (!value) {
        WarnAtEdit(window, edit, IntegerMessage(min, max));
        return std::nullopt;
    }
    if (min <= *value && *value <= max) return value;
    WarnAtEdit(window, edit, RangeMessage(std::to_string(min), std::to_string(max)));
    return std::nullopt;
}

std::optional<float> ValidateRealEdit(TEditWindow& window, TSettingEdit edit, float min, float max) {
    const auto value = TryParseReal(window.EditText(edit));
    if (!value) {
        WarnAtEdit(window, edit, RealMessage(min, max));
        return std::nullopt;
    }
    if (IsWithinReal(*value, min, max)) return value;
    WarnAtEdit(window, edit, RangeMessage(FormatGeneral(min, 4), FormatGeneral(max, 4)));
    return std::nullopt;
}

// Real edits are finished after their range check; integer edits leave the switch for the
// comparisons below. The checked value itself is not stored here.
bool CheckEditOnExit(TEditWindow& window, SearchSettings& settings, TSettingEdit edit) {
    const TEditCheck check = EditCheckOf(edit);
    switch (check.Kind) {
        case TEditCheck::None: return true;
        case TEditCheck::Real: return ValidateRealEdit(window, edit, check.RealMin, check.RealMax).has_value();
        case TEditCheck::Integer: break;
    }
    const auto value = ValidateIntEdit(window, edit, check.IntMin, check.IntMax);
    if (!value) return false;
    if (edit == TSettingEdit::EThresh) {
        // Raising the threshold above the steady state pulls it up silently.
        if (IntSetting(settings.SteadyState) < *value) {
            // Record and window change together so that they keep agreeing: with a steady state of
            // 40, a threshold of 60 turns both into 60.
            settings.SteadyState = std::to_string(*value);
            window.SetEditText(TSettingEdit::ESteadyState, settings.SteadyState);
        }
    } else if (edit == TSettingEdit::ESteadyState) {
        // Here the user is warned instead of the threshold being lowered. Equal values pass.
        if (*value < IntSetting(settings.Threshold)) {
            WarnAtEdit(window, TSettingEdit::ESteadyState, SteadyStateBelowThresholdMessage);
            return false;
        }
    }
    return true;
}

}  // namespace lexidrift
