#include "app/RunDisplays.h"

#include "visual/Displays.h"
#include "visual/Graphs.h"
#include "visual/ImageLib.h"
#include "winlib/Placement.h"
#include "winlib/WinLib.h"

namespace lexidrift {

TWindowDisplays::TWindowDisplays(TRunSwitches switches, TImageForm& agentImage, TImageForm& clusterImage)
    : FSwitches(switches), FAgentImage(agentImage), FClusterImage(clusterImage) {}

// A display that a run shows must not take the keyboard: the user started
// the run from the main window and keeps typing there, and the run ends by
// selecting the best match in the memo.
void TWindowDisplays::Show(QWidget* window) const {
    window->setAttribute(Qt::WA_ShowWithoutActivating);
    if (FPlacement)
        FPlacement->ShowBeside(window);
    else if (!window->isVisible())
        ShowNormal(window);
}

void TWindowDisplays::PrepareAgentImage(const TSDN& network) {
    lexidrift::PrepareAgentImage(FAgentImage, network);
    Show(&FAgentImage);
    FAgentImage.repaint();
}

void TWindowDisplays::PrepareActivityGraph() {
    if (!FGraph) return;
    Show(FGraph);
    FGraph->repaint();
}

void TWindowDisplays::PrepareClusterImage(std::int32_t rows) {
    lexidrift::PrepareClusterImage(FClusterImage, rows);
    // Already on screen, it may have grown with the document.
    if (FPlacement) FPlacement->KeepClear(&FClusterImage);
    Show(&FClusterImage);
    FClusterImage.repaint();
}

void TWindowDisplays::ClearActivityGraph() {
    if (FGraph) FGraph->ClearSeries();
}

void TWindowDisplays::DrawAgents(const TSDN& network) { lexidrift::DrawAgents(FAgentImage, network); }

void TWindowDisplays::AddActivityPoints(std::int32_t iteration, double activity, double cluster) {
    if (FGraph) FGraph->AddActivityPoints(iteration, activity, cluster);
}

void TWindowDisplays::DrawClusters(const TSDN& network) { lexidrift::DrawClusters(FClusterImage, network); }

}  // namespace lexidrift
