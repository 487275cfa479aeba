// The desktop application: one process, one user-interface thread. Only the
// main window is shown at start; closing it ends the application.

#include <QApplication>
#include <QIcon>

#include <cstdio>
#include <cstring>

#include "app/GUI.h"
#include "app/Startup.h"
#include "engine/Kernels.h"

namespace {

void PrintUsage() {
    std::fputs("Usage: lexidrift [OPTION]... [QT-OPTION]...\n"
               "Watch stochastic diffusion search over text: a population of agents looks for\n"
               "the best match of a search string in a document, live in the main window, its\n"
               "agent, cluster and activity displays and the convergence experiments of the\n"
               "options window. lexidrift-cli runs the same searches without windows.\n"
               "\n"
               "Options:\n"
               "  -h, --help     print this help and exit\n"
               "      --version  print the version and exit\n"
               "\n"
               "The options of every Qt application are accepted too, such as -platform NAME,\n"
               "-display DISPLAY, -style STYLE and -reverse.\n",
               stdout);
}

}  // namespace

int main(int argc, char** argv) {
    // Answered before the application object exists, so that they work
    // without a display (packaging runs them to write the manual page).
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            PrintUsage();
            return std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : 1;
        }
        if (std::strcmp(argv[i], "--version") == 0) {
            std::fputs("lexidrift " LEXIDRIFT_VERSION "\n", stdout);
            return std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : 1;
        }
    }

    if (const char* refusal = lexidrift::ForcedKernelsRefusal()) {
        std::fprintf(stderr, "lexidrift: %s\n", refusal);
        return 2;
    }

    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Lexidrift"));
    // The installed desktop entry's name, so that the desktop matches the
    // windows to the entry and its icon.
    QGuiApplication::setDesktopFileName(QStringLiteral(LEXIDRIFT_APP_ID));
    // Every window shows the entry's icon: the installed theme's, else the
    // drawing built in.
    QApplication::setWindowIcon(
        QIcon::fromTheme(QStringLiteral(LEXIDRIFT_APP_ID), QIcon(QStringLiteral(":/icons/lexidrift.svg"))));
    // Auxiliary windows may stay open; the main window alone decides.
    QApplication::setQuitOnLastWindowClosed(false);

    const auto windows = lexidrift::CreateApplicationWindows();
    windows->Main->Closed = [] { QCoreApplication::quit(); };
    windows->Main->show();
    return QApplication::exec();
}
