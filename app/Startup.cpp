#include "app/Startup.h"

#include <QGuiApplication>
#include <QScreen>

#include "options/DrawStats.h"
#include "options/Progress.h"
#include "options/Stats.h"
#include "run/RunListeners.h"
#include "visual/Graphs.h"
#include "winlib/WinLib.h"
#include "visual/ImageLib.h"

namespace lexidrift {

// The options window follows the main window's runs: disabled during one.
class TOptionsDuringRuns : public TRunControls {
public:
    explicit TOptionsDuringRuns(TStatsForm& options) : Options(options) {}
    void RunStarted() override { Options.RunStarted(); }
    void RunEnded() override { Options.RunEnded(); }

private:
    TStatsForm& Options;
};

TApplicationWindows::TApplicationWindows() = default;

TApplicationWindows::~TApplicationWindows() {
    OptionsDuringRuns.reset();
    StatsGraph.reset();
    Options.reset();
    Progress.reset();
    ActivityGraph.reset();
    Main.reset();
}

std::unique_ptr<TApplicationWindows> CreateApplicationWindows() {
    auto app = std::make_unique<TApplicationWindows>();
    app->Main = std::make_unique<TMainGUI>(&app->Settings);
    TMainGUI& main = *app->Main;
    app->ActivityGraph = std::make_unique<TGraphForm>();
    app->Progress = std::make_unique<TProgressForm>();
    app->Options = std::make_unique<TStatsForm>(&app->Settings);
    app->StatsGraph = std::make_unique<TStatsGraph>();
    TStatsForm& options = *app->Options;

    // The order in which the windows are tried as neighbours. The
    // statistics graph is among them while it is on screen: it holds an
    // experiment's result, which a run's images, staying on top, must not
    // hide.
    app->Placement.SetWindows({static_cast<QWidget*>(&main), static_cast<QWidget*>(main.ActivityImage),
                              static_cast<QWidget*>(main.ClusterImage), static_cast<QWidget*>(&options),
                              static_cast<QWidget*>(app->ActivityGraph.get()),
                              static_cast<QWidget*>(app->StatsGraph.get())});

    // One way down: the main window holds the windows it shows and repaints,
    // and its run tells the options window when a run starts and ends. The
    // options window reaches back only through the main window's link.
    main.Connect({app->ActivityGraph.get(), app->Progress.get(), &options, &app->Placement});
    app->OptionsDuringRuns = std::make_unique<TOptionsDuringRuns>(options);
    main.Run().AddControls(*app->OptionsDuringRuns);
    options.SetMainWindow(&main);
    options.SetGraphWindows(app->StatsGraph.get(), app->Progress.get());
    app->StatsGraph->SetPlacement(&app->Placement);

    for (QWidget* window : {static_cast<QWidget*>(&main), static_cast<QWidget*>(main.ActivityImage),
                            static_cast<QWidget*>(main.ClusterImage), static_cast<QWidget*>(&options),
                            static_cast<QWidget*>(app->ActivityGraph.get()), static_cast<QWidget*>(app->Progress.get()),
                            static_cast<QWidget*>(app->StatsGraph.get())}) {
        BoundMaximumSize(window);
        // A hint shows when the pointer rests on its control, also in a
        // window that is not the active one: the user reads the options
        // window's hints while typing in the main window, and the displays
        // that a run shows never take the keyboard.
        window->setAttribute(Qt::WA_AlwaysShowToolTips);
    }

    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->geometry();
        main.move(area.left() + (area.width() - TMainGUI::OuterWidth) / 2,
                  area.top() + (area.height() - TMainGUI::OuterHeight) / 2);
    }
    return app;
}

}  // namespace lexidrift
