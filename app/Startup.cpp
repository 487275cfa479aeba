#include "app/Startup.h"

#include <QGuiApplication>
#include <QScreen>

#include "options/DrawStats.h"
#include "options/Progress.h"
#include "options/Stats.h"
#include "visual/Graphs.h"

namespace lexidrift {

TApplicationWindows::TApplicationWindows() = default;

TApplicationWindows::~TApplicationWindows() {
    StatsGraph.reset();
    Options.reset();
    Progress.reset();
    ActivityGraph.reset();
    Main.reset();
}

std::unique_ptr<TApplicationWindows> CreateApplicationWindows() {
    auto app = std::make_unique<TApplicationWindows>();
    app->Main = std::make_unique<TMainGUI>();
    TMainGUI* main = app->Main.get();
    app->ActivityGraph = std::make_unique<TGraphForm>();

    TAuxiliaryWindows windows;
    windows.ActivityGraph = app->ActivityGraph.get();
    app->Progress = std::make_unique<TProgressForm>();
    app->Options = std::make_unique<TStatsForm>();
    app->StatsGraph = std::make_unique<TStatsGraph>();
    TStatsForm* options = app->Options.get();
    options->SetMainWindow(main);
    options->SetGraphWindows(app->StatsGraph.get(), app->Progress.get());
    options->SetShowBeside([main](QWidget* window) { main->ShowBeside(window); });
    app->StatsGraph->SetShowBeside([main](QWidget* window) { main->ShowBeside(window); });
    windows.Progress = app->Progress.get();
    windows.Options = options;
    windows.OptionsLink = options;
    windows.OptionsEdits = options;
    windows.Settings = &options->Settings();
    main->SetAuxiliaryWindows(windows);

    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->geometry();
        main->move(area.left() + (area.width() - TMainGUI::OuterWidth) / 2,
                   area.top() + (area.height() - TMainGUI::OuterHeight) / 2);
    }
    return app;
}

}  // namespace lexidrift
