#pragma once
// The progress window "Calulating...": how many trials of the point being
// computed are done. The experiments process no window events while they
// run, so every change of the bar is painted at once.

#include <QWidget>

#include "options/ExperimentSinks.h"

class QLabel;
class QProgressBar;

namespace lexidrift {

class TProgressForm : public QWidget, public TProgressSink {
public:
    explicit TProgressForm(QWidget* parent = nullptr);

    void ShowProgress() override;
    void HideProgress() override;
    void ResetProgress() override;
    void SetProgressMax(std::int32_t max) override;
    void SetProgress(std::int32_t position) override;

    QLabel* Label1 = nullptr;
    QProgressBar* Progress = nullptr;
};

}  // namespace lexidrift
