/*
 * Sets up the agent and cluster image windows and draws a network into them. The Prepare functions
 * size and clear a window; the Draw functions then write cells into its buffer and present the
 * result in one step. Clicks take the opposite way: a pixel in the agent image is turned into an
 * agent's index, and that agent goes to the caller's callback. Both directions depend on the
 * window's current pitch, the side of a cell in pixels.
 */
#include "visual/Displays.h"

#include "common/ClusterGrid.h"
#include "engine/TextLib.h"

namespace lexidrift {

TImageWindows CreateImageWindows(QWidget* owner, std::function<const TSDN*()> network,
                                 std::function<void(const TAgent&)> selectAgent) {
    TImageWindows w;
    // The order fixes which draws of the shared random source each palette
    // takes: the agent image keeps draws 766 to 1530.
    w.ActivityImage = new TImageForm(owner);
    w.ActivityImage->SetCaptionAndGrid(QStringLiteral("Activity Display"), 100, 100);
    // Creating the form has already used 765 draws for a first palette; this call takes the next
    // 765 and replaces it.
    w.ActivityImage->BuildPalette(true);
    TImageForm* image = w.ActivityImage;
    // The form's pointer is captured by value, because w is a local that is returned. The network
    // is asked for at each click, so a replaced or absent one is noticed.
    w.ActivityImage->ClickHandler = [image, network = std::move(network), selectAgent = std::move(selectAgent)](
                                        QObject*, Qt::MouseButton, Qt::KeyboardModifiers, int x, int y) {
        const TSDN* net = network ? network() : nullptr;
        if (!net || !selectAgent) return;
        const std::int32_t i = AgentPixelClicked(x, y, image->Pitch, image->ImageWidth(), net->Population());
        if (i >= 0) selectAgent(net->AgentAt(i));
    };
    w.ActivityImage->SetWindowHint(QString::fromLatin1(ActivityImageHint));
    // Named for what they show; the generic hint of the image area would
    // describe the cluster image wrongly.
    w.ActivityImage->Image->setAccessibleName(QStringLiteral("Agents"));
    w.ActivityImage->Image->setAccessibleDescription(QString::fromLatin1(ActivityImageHint));

    w.ClusterImage = new TImageForm(owner);
    w.ClusterImage->SetCaptionAndGrid(QStringLiteral("Clustering"), 100, 100);
    // In the grey ramp an index is its own brightness, so a cell's count of agents can be read as
    // light. It takes no random draws.
    w.ClusterImage->BuildPalette(false);
    w.ClusterImage->SetWindowHint(QString::fromLatin1(ClusterImageHint));
    w.ClusterImage->Image->setAccessibleName(QStringLiteral("Clusters over the document"));
    w.ClusterImage->Image->setAccessibleDescription(QString::fromLatin1(ClusterImageHint));
    return w;
}

// Cells are numbered row by row. At pitch 3 and width 300 there are 100 columns, so a click at (7,
// 4) hits column 2, row 1: index 102. Cells past the population give -1.
std::int32_t AgentPixelClicked(std::int32_t x, std::int32_t y, std::int32_t pitch, std::int32_t areaWidth,
                               std::int32_t population) {
    if (pitch <= 0 || x < 0 || y < 0) return -1;
    const std::int32_t cols = areaWidth / pitch;
    // Computed in 64 bits, so that a large row times the columns cannot overflow before the
    // comparison.
    const std::int64_t i = static_cast<std::int64_t>(x / pitch) + static_cast<std::int64_t>(y / pitch) * cols;
    return i < population ? static_cast<std::int32_t>(i) : -1;
}

// A lattice network sets the grid to its own dimensions; for other kinds the window keeps the grid
// it has.
void PrepareAgentImage(TImageForm& image, const TSDN& network) {
    if (const auto* lattice = dynamic_cast<const TLatticeSDN*>(&network))
        image.SetCaptionAndGrid(QString::fromLatin1(LatticeImageCaption), lattice->LatticeWidth,
                                lattice->LatticeHeight);
    image.Clear(0);
}

void PrepareClusterImage(TImageForm& image, std::int32_t rows) {
    image.SetCaptionAndGrid(QStringLiteral("Agent Clustering"), ClusterImageColumns, rows);
    image.Clear(0);
}

void DrawAgents(TImageForm& image, const TSDN& network) {
    network.DrawAgents(image.BufferView(), image.ImageWidth(), image.ImageHeight(), image.Pitch);
    image.Present();
}

// Each agent brightens the cell of its hypothesis. With 100 columns and pitch 3, hypothesis 250 is
// column 50, row 2, drawn at pixel (150, 6).
void DrawClusterCells(const TBitmap8& buffer, std::int32_t cols, std::int32_t pitch, const TSDN& network) {
    if (cols <= 0 || pitch < 2 || pitch > 4) return;
    const std::int32_t size = pitch - 1;
    const std::int32_t population = network.Population();
    for (std::int32_t i = 0; i < population; ++i) {
        const std::int32_t h = network.AgentHypothesis(i);
        // Truncating division: a hypothesis before the document gives a
        // column of 0 or below and is skipped with column 0 itself.
        const std::int64_t x = static_cast<std::int64_t>(h % cols) * pitch;
        const std::int64_t y = static_cast<std::int64_t>(h / cols) * pitch;
        if (x <= 0) continue;
        // A document grown since the run start reaches past the last row.
        if (y + size > buffer.Height || x + size > buffer.Width) continue;
        // The bounds check above guarantees that both fit in 32 bits. A positive x also means a
        // positive hypothesis, so y is not negative.
        const auto cx = static_cast<std::int32_t>(x);
        const auto cy = static_cast<std::int32_t>(y);
        // The cell's first pixel serves as its counter: 15 agents make 240, and the sixteenth is
        // held at 255 instead of wrapping round to 0. The buffer must therefore be zeroed before a
        // new drawing.
        const std::int32_t v = ClampToRange(GetPixel(buffer, cx, cy) + 16, 0, 255);
        PutCell(buffer, cx, cy, pitch, static_cast<std::uint8_t>(v));
    }
}

void DrawClusters(TImageForm& image, const TSDN& network) {
    // Clear without presenting: the picture changes once per drawing.
    TBitmap8 buffer = image.BufferView();
    for (std::int32_t y = 0; y < buffer.Height; ++y) std::fill_n(buffer.Row(y), buffer.Width, std::uint8_t{0});
    const std::int32_t pitch = image.Pitch;
    DrawClusterCells(buffer, image.ImageWidth() / pitch, pitch, network);
    image.Present();
}

}  // namespace lexidrift
