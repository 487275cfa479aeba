#pragma once
// The desktop's displays as one listener of the run: the agent image, the
// activity graph and the cluster image, each kept while its switch in the
// main window is checked, shown beside the other windows at the run start.

#include <QAbstractButton>
#include <QPointer>
#include <cstdint>

#include "run/RunListeners.h"

namespace lexidrift {

class TGraphForm;
class TImageForm;
class TWindowPlacement;

struct TRunSwitches {
    const QAbstractButton* Lattice = nullptr;
    const QAbstractButton* Activity = nullptr;
    const QAbstractButton* Clusters = nullptr;
};

class TWindowDisplays : public TRunDisplay {
public:
    TWindowDisplays(TRunSwitches switches, TImageForm& agentImage, TImageForm& clusterImage);

    // Start-up: the activity graph (none: that display shows nothing) and
    // where shown windows go.
    void SetActivityGraph(TGraphForm* graph) { FGraph = graph; }
    void SetPlacement(const TWindowPlacement& placement) { FPlacement = &placement; }

    bool ShowLattice() const override { return FSwitches.Lattice->isChecked(); }
    bool ShowActivity() const override { return FSwitches.Activity->isChecked(); }
    bool ShowClusters() const override { return FSwitches.Clusters->isChecked(); }
    void PrepareAgentImage(const TSDN& network) override;
    void PrepareActivityGraph() override;
    void PrepareClusterImage(std::int32_t rows) override;
    void ClearActivityGraph() override;
    void DrawAgents(const TSDN& network) override;
    void AddActivityPoints(std::int32_t iteration, double activity, double cluster) override;
    void DrawClusters(const TSDN& network) override;

private:
    void Show(QWidget* window) const;

    TRunSwitches FSwitches;
    TImageForm& FAgentImage;
    TImageForm& FClusterImage;
    QPointer<TGraphForm> FGraph;
    const TWindowPlacement* FPlacement = nullptr;
};

}  // namespace lexidrift
