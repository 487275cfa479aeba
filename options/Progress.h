#pragma once
// The progress window "Calulating...": how many trials of the point being
// computed are done, and a "Cancel" button that stops the experiment after
// the trial under way. While an experiment runs the window is modal for the
// whole application: its button (or Escape) is the only input that acts, so
// the experiment's draws stay what they would be without the window.

#include <QWidget>

#include "experiments/ExperimentSinks.h"

class QLabel;
class QProgressBar;
class QPushButton;

namespace lexidrift {

class TProgressForm : public QWidget, public TProgressSink {
public:
    explicit TProgressForm(QWidget* parent = nullptr);

    void ShowProgress() override;
    void HideProgress() override;
    void ResetProgress() override;
    void SetProgressMax(std::int32_t max) override;
    void SetProgress(std::int32_t position) override;
    // True once "Cancel" was pressed, until the experiment ends.
    bool StopRequested() const override { return FStopRequested; }
    // What "Cancel" and Escape do.
    void CancelClick();

    QLabel* Label1 = nullptr;
    QProgressBar* Progress = nullptr;
    QPushButton* BCancel = nullptr;

protected:
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    // Lets the window system map and expose the window and deliver a click
    // on "Cancel"; other windows get no input while this one is modal.
    void ServeWindowSystem();
    // Waits, for a bounded time, until the window system has exposed the
    // window: before that nothing painted reaches the screen.
    void WaitUntilExposed();

    bool FStopRequested = false;
};

}  // namespace lexidrift
